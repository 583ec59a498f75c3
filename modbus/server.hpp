#pragma once

// The slave side's contract: a service answers decoded requests. The server loops (server_tcp.hpp,
// server_rtu.hpp) do the framing, validate requests before the service sees them (quantities, byte
// counts, coil values, address overflow) and answer with the request's own header, whatever unit
// identifier it names.

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>

#include "modbus/pdu.hpp"

namespace brimlet::modbus {

class ByteStream;

using ServiceReply = std::variant<Response, ExceptionCode>;
// Called once per valid request, on the task serving its connection or serial line; answers
// synchronously. An exception thrown by the service is answered with exception 4 (Server Device Failure).
using Service = std::function<ServiceReply(const Request&)>;
// Called once per accepted TCP connection, on the accepting task.
using ServiceFactory = std::function<Service()>;
// Receives a line about a connection that failed (reset, malformed framing, an escaped exception). May be
// called from several threads at once.
using ErrorReport = std::function<void(const std::string&)>;

// The response PDU to the request PDU `request`, written to `out` (kMaxPduSize bytes); returns its size.
std::size_t answer(Service& service, std::span<const std::uint8_t> request, std::span<std::uint8_t> out);

// Serves MBAP-framed requests on one stream until the peer closes it or it fails. Pipelined requests are
// answered in order, the answers to one read's worth of requests in one write. A malformed header ends
// the connection without an answer. Returns the error that ended it (eof when the peer closed).
boost::asio::awaitable<boost::system::error_code> serve_mbap_stream(ByteStream& stream, Service& service);

}  // namespace brimlet::modbus
