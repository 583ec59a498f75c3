// The RTU half of the client: address + PDU + CRC. The answer must come from the unit asked and answer
// the request; input left over from an earlier exchange is dropped before each request and after a
// timeout, as serial masters flush their line.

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
      if (decoded.frame.address != unit) {
        rtu_rx->discard();
        co_return Error{ErrorKind::protocol, "Answer from unit " + std::to_string(decoded.frame.address) +
                                                 " to a request for unit " + std::to_string(unit)};
      }
      auto answer = decode_response(request, decoded.frame.pdu);
      if (auto* error = std::get_if<ResponseError>(&answer)) {
        rtu_rx->discard();
        co_return Error{ErrorKind::protocol, error->text};
      }
      if (auto* code = std::get_if<ExceptionCode>(&answer)) co_return *code;
      co_return std::get<Response>(std::move(answer));
    }
    if (watchdog.expired()) {
      // What has come of the answer so far would be taken for the start of the next one.
      rtu_rx->discard();
      co_return failure(boost::asio::error::timed_out);
    }
    if (auto ec = co_await rtu_rx->fill()) {
      if (watchdog.expired()) rtu_rx->discard();
      co_return failure(ec);
    }
  }
}

}  // namespace brimlet::modbus
