#pragma once

// The result of decoding the data of an answer this layer carries as OtherResponse (mask write, read/write
// multiple, diagnostics, server id, device identification): the decoded value, or why the bytes cannot
// be the answer to the request that was sent.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "modbus/pdu.hpp"

namespace brimlet::modbus {

template <class T>
using Decoded = std::variant<T, ResponseError>;

namespace detail {

inline ResponseError malformed_answer(std::string text) { return {ResponseFault::malformed, std::move(text)}; }
inline ResponseError foreign_answer(std::string text) { return {ResponseFault::foreign, std::move(text)}; }

inline void append_be16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace detail
}  // namespace brimlet::modbus
