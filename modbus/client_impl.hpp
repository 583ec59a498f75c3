#pragma once

// The client's state, shared by the framing-specific halves in client_tcp.cpp and client_rtu.cpp.

#include <array>
#include <optional>

#include "modbus/client.hpp"
#include "modbus/rtu_receiver.hpp"
#include "modbus/rx_buffer.hpp"
#include "modbus/transport.hpp"
#include "modbus/watchdog.hpp"

namespace brimlet::modbus {

struct Client::Impl {
  Impl(std::unique_ptr<ByteStream> s, bool is_tcp, std::uint8_t u, unsigned baud);

  boost::asio::awaitable<Outcome<Response>> call(const Request& request);
  // Send the encoded PDU in `pdu` and wait for the answer to `request`.
  boost::asio::awaitable<Outcome<Response>> exchange_tcp(const Request& request, std::span<const std::uint8_t> pdu);
  boost::asio::awaitable<Outcome<Response>> exchange_rtu(const Request& request, std::span<const std::uint8_t> pdu);
  // What a failed read or write means: the deadline passed, or the stream failed.
  Error failure(boost::system::error_code ec) const;

  std::unique_ptr<ByteStream> stream;
  bool tcp;
  std::uint8_t unit;
  std::chrono::milliseconds timeout{5000};
  detail::Watchdog watchdog;
  detail::RxBuffer rx{1024};                  // TCP
  std::optional<detail::RtuReceiver> rtu_rx;  // RTU
  std::array<std::uint8_t, 8 + kMaxPduSize> tx{};
  std::uint16_t transaction = 0;
  std::uint16_t oldest_unanswered = 1;  // TCP: answers to earlier transactions are late ones, and skipped
  bool busy = false;
};

// The response a write addressed to every unit would have had: RTU broadcasts get no answer.
std::optional<Response> broadcast_echo(const Request& request);

}  // namespace brimlet::modbus
