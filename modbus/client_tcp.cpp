// The TCP half of the client: MBAP framing, answers matched by transaction id. Answers to requests that
// were abandoned (timed out) are skipped; any other transaction id, or another unit, is an error.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "modbus/client_impl.hpp"
#include "modbus/mbap.hpp"

namespace brimlet::modbus {

boost::asio::awaitable<Outcome<Response>> Client::Impl::exchange_tcp(const Request& request,
                                                                     std::span<const std::uint8_t> pdu) {
  auto id = ++transaction;
  // Input waiting before the request can only be what is left of earlier exchanges: a late answer, or
  // half of one that would swallow the start of this request's answer.
  rx.clear();
  stream->discard_input();
  write_mbap_header(tx, id, unit, pdu.size());
  std::copy(pdu.begin(), pdu.end(), tx.begin() + kMbapHeaderSize);
  if (auto ec = co_await write_all(*stream, std::span(tx).first(kMbapHeaderSize + pdu.size()))) co_return failure(ec);

  for (;;) {
    auto decoded = decode_mbap(rx.data());
    if (decoded.status == DecodeStatus::malformed) {
      // Nothing after a broken header can be framed again.
      stream->close();
      rx.clear();
      co_return Error{ErrorKind::protocol, "Malformed answer: " + make_error_code(decoded.error).message()};
    }
    if (decoded.status == DecodeStatus::complete) {
      rx.consume(decoded.consumed);
      const auto& frame = decoded.frame;
      if (frame.transaction != id) {
        // Requests from oldest_unanswered up to this one were abandoned without an answer.
        const auto age = static_cast<std::uint16_t>(id - frame.transaction);
        if (age != 0 && age <= static_cast<std::uint16_t>(id - oldest_unanswered)) continue;
        co_return Error{ErrorKind::protocol, "Answer has transaction id " + std::to_string(frame.transaction) +
                                                 ", sent " + std::to_string(id)};
      }
      oldest_unanswered = static_cast<std::uint16_t>(id + 1);
      if (frame.unit != unit)
        co_return Error{ErrorKind::protocol, "Answer from unit " + std::to_string(frame.unit) +
                                                 " to a request for unit " + std::to_string(unit)};
      auto answer = decode_response(request, frame.pdu);
      if (auto* error = std::get_if<ResponseError>(&answer)) co_return Error{ErrorKind::protocol, error->text};
      if (auto* code = std::get_if<ExceptionCode>(&answer)) co_return *code;
      co_return std::get<Response>(std::move(answer));
    }
    if (watchdog.expired()) co_return failure(boost::asio::error::timed_out);
    auto [ec, n] = co_await stream->async_read_some(rx.space(), boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return failure(ec);
    rx.commit(n);
  }
}

}  // namespace brimlet::modbus
