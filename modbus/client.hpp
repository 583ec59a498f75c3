#pragma once

// The Modbus master: requests over one byte stream with TCP (MBAP) or RTU framing.
//
// One request at a time: callers serialise (a second call while one is in progress fails at once with a
// protocol error). Each request has the client's time limit; after a timeout the connection stays
// usable, and late answers are never taken for a later request's answer: TCP matches the transaction id,
// RTU drops stale input before sending and skips answers from another unit or to another function.
// Cancelling an operation (for example by racing it with ||) abandons that request the same way.
//
// Thread safety: any thread may call, one call at a time; the client and its stream must be used from
// an execution context that runs the stream's executor.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "modbus/outcome.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {

class ByteStream;

class Client {
 public:
  // Modbus TCP over a stream, usually make_tcp_stream(connected socket).
  static Client tcp(std::unique_ptr<ByteStream> stream, std::uint8_t unit);
  // Modbus RTU over a serial port or pseudo-terminal stream. `baud` times the silence that ends frames
  // of unknown length; 0 when unknown (a pseudo-terminal).
  static Client rtu(std::unique_ptr<ByteStream> stream, std::uint8_t unit, unsigned baud);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  void set_unit(std::uint8_t unit);
  std::uint8_t unit() const;
  void set_timeout(std::chrono::milliseconds timeout);  // default 5 s
  std::chrono::milliseconds timeout() const;

  // Reads return what the answer carries, which may be fewer values than asked for.
  boost::asio::awaitable<Outcome<std::vector<bool>>> read_coils(std::uint16_t address, std::uint16_t quantity);
  boost::asio::awaitable<Outcome<std::vector<bool>>> read_discrete_inputs(std::uint16_t address,
                                                                          std::uint16_t quantity);
  boost::asio::awaitable<Outcome<std::vector<std::uint16_t>>> read_holding_registers(std::uint16_t address,
                                                                                     std::uint16_t quantity);
  boost::asio::awaitable<Outcome<std::vector<std::uint16_t>>> read_input_registers(std::uint16_t address,
                                                                                   std::uint16_t quantity);
  boost::asio::awaitable<Outcome<Done>> write_single_coil(std::uint16_t address, bool value);
  boost::asio::awaitable<Outcome<Done>> write_single_register(std::uint16_t address, std::uint16_t value);
  boost::asio::awaitable<Outcome<Done>> write_multiple_coils(std::uint16_t address, std::vector<bool> values);
  boost::asio::awaitable<Outcome<Done>> write_multiple_registers(std::uint16_t address,
                                                                 std::vector<std::uint16_t> values);
  // Any request; the typed operations above are built on it.
  boost::asio::awaitable<Outcome<Response>> call(Request request);

  // Closes the stream; later requests fail with a transport error.
  void close();
  bool is_open() const;

 private:
  struct Impl;
  explicit Client(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace brimlet::modbus
