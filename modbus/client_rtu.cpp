// The RTU half of the client: address + PDU + CRC, answers recognised by unit and function.

#include "modbus/client_impl.hpp"

namespace brimlet::modbus {

boost::asio::awaitable<Outcome<Response>> Client::Impl::exchange_rtu(const Request& request,
                                                                     std::span<const std::uint8_t> pdu) {
  // Whatever arrived before the request (a late answer to an abandoned one) cannot be its answer.
  rtu_rx->discard();
  auto size = encode_rtu(unit, pdu, tx);
  if (size == 0) co_return Error{ErrorKind::protocol, "request does not fit in one frame"};
  if (auto ec = co_await write_all(*stream, std::span(tx).first(size))) co_return failure(ec);
  // Serial line guide, section 2.1: nobody answers a broadcast.
  if (unit == 0) {
    if (auto echo = broadcast_echo(request)) co_return *echo;
  }

  for (;;) {
    auto decoded = rtu_rx->poll();
    if (decoded.status == DecodeStatus::complete) {
      if (decoded.frame.address != unit) continue;
      auto answer = decode_response(request, decoded.frame.pdu);
      if (auto* error = std::get_if<ResponseError>(&answer)) {
        if (error->fault == ResponseFault::foreign) continue;
        co_return Error{ErrorKind::protocol, error->text};
      }
      if (auto* code = std::get_if<ExceptionCode>(&answer)) co_return *code;
      co_return std::get<Response>(std::move(answer));
    }
    if (watchdog.expired()) co_return failure(boost::asio::error::timed_out);
    if (auto ec = co_await rtu_rx->fill()) co_return failure(ec);
  }
}

}  // namespace brimlet::modbus
