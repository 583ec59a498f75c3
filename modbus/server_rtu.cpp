#include "modbus/server_rtu.hpp"

#include <array>

#include "modbus/reply_delivery.hpp"
#include "modbus/rtu_receiver.hpp"

namespace brimlet::modbus {

boost::asio::awaitable<boost::system::error_code> serve_rtu(std::unique_ptr<ByteStream> stream, Service service,
                                                            unsigned baud) {
  // A named local: g++ 12 may destroy an aggregate temporary passed into a coroutine twice.
  Responder responder = single_service(std::move(service));
  co_return co_await serve_rtu(std::move(stream), std::move(responder), baud);
}

boost::asio::awaitable<boost::system::error_code> serve_rtu(std::unique_ptr<ByteStream> stream, Responder responder,
                                                            unsigned baud) {
  detail::RtuReceiver rx(*stream, RtuSide::request, baud);
  std::array<std::uint8_t, kMaxPduSize> pdu;
  std::array<std::uint8_t, kMaxRtuFrame> frame;
  for (;;) {
    auto decoded = rx.poll();
    if (decoded.status != DecodeStatus::complete) {
      if (auto ec = co_await rx.fill()) co_return ec;
      continue;
    }
    auto address = decoded.frame.address;
    if (address > kMaxRtuSlaveAddress) continue;  // reserved by the serial line guide: never answered
    Service* service = responder.services(address);
    if (service == nullptr) continue;  // no such slave on this line: silence
    auto size = answer(*service, decoded.frame.pdu, pdu);
    if (address == 0) continue;  // a broadcast: served, never answered
    auto frame_size = encode_rtu(address, std::span(pdu).first(size), frame);
    auto out = std::span(frame).first(frame_size);
    ReplyPlan plan;
    if (responder.before_reply) plan = responder.before_reply(address, decoded.frame.pdu, out);
    if (plan.immediate()) {
      if (auto ec = co_await write_all(*stream, out)) co_return ec;
      continue;
    }
    if (plan.action == ReplyPlan::Action::close) plan.action = ReplyPlan::Action::drop;
    if (auto ec = co_await detail::deliver(*stream, plan, out)) co_return ec;
  }
}

}  // namespace brimlet::modbus
