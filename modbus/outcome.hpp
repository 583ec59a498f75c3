#pragma once

// What a client request ends in: the data, a Modbus exception response (the device answered, and said
// no), or an error (no usable answer). Exceptions are answers, not failures: callers tell them apart.

#include <string>
#include <utility>
#include <variant>

#include "modbus/pdu.hpp"

namespace brimlet::modbus {

enum class ErrorKind {
  timeout,    // no answer within the time limit; the connection stays usable
  transport,  // the stream failed; `text` is the system's message
  protocol,   // an answer that cannot be right, or a request that cannot be framed
};

struct Error {
  ErrorKind kind;
  std::string text;
};

// The success value of writes.
struct Done {
  friend bool operator==(Done, Done) = default;
};

template <class T>
class Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Outcome(ExceptionCode code) : v_(std::in_place_index<1>, code) {}
  Outcome(Error error) : v_(std::in_place_index<2>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  bool is_exception() const { return v_.index() == 1; }
  bool is_error() const { return v_.index() == 2; }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  ExceptionCode exception() const { return std::get<1>(v_); }
  const Error& error() const { return std::get<2>(v_); }

 private:
  std::variant<T, ExceptionCode, Error> v_;
};

}  // namespace brimlet::modbus
