#include "modbus/server.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <vector>

#include "modbus/mbap.hpp"
#include "modbus/reply_delivery.hpp"
#include "modbus/rx_buffer.hpp"
#include "modbus/transport.hpp"

namespace brimlet::modbus {

Responder single_service(Service service) {
  auto shared = std::make_shared<Service>(std::move(service));
  return {[shared](std::uint8_t) { return shared.get(); }, {}};
}

bool addressed_to(std::uint8_t unit, std::uint8_t addressed, Framing framing) {
  if (addressed == unit) return true;
  return framing == Framing::tcp ? addressed == 0xFF : addressed == 0;
}

Responder unit_service(Service service, std::uint8_t unit, Framing framing) {
  auto shared = std::make_shared<Service>(std::move(service));
  return {[shared, unit, framing](std::uint8_t addressed) {
            return addressed_to(unit, addressed, framing) ? shared.get() : nullptr;
          },
          {}};
}

std::size_t answer(Service& service, std::span<const std::uint8_t> request, std::span<std::uint8_t> out) {
  auto function = request.empty() ? std::uint8_t{0} : request[0];
  if (!request.empty() && !service.functions().has(function)) {
    // The service sees the refused request undecoded, to record it; the answer is exception 1 whatever
    // it returns.
    OtherRequest refused{function, {}};
    refused.data.assign(request.begin() + 1, request.begin() + static_cast<std::ptrdiff_t>(std::min(request.size(), kMaxPduSize)));
    try {
      service(refused);
    } catch (...) {
    }
    return encode_exception(function, ExceptionCode::illegal_function, out);
  }
  auto decoded = decode_request(request);
  if (auto* code = std::get_if<ExceptionCode>(&decoded)) return encode_exception(function, *code, out);
  ServiceReply reply = ExceptionCode::server_device_failure;
  try {
    reply = service(std::get<Request>(decoded));
  } catch (...) {
  }
  if (auto* code = std::get_if<ExceptionCode>(&reply)) return encode_exception(function, *code, out);
  if (auto size = encode_response(std::get<Response>(reply), out)) return size;
  // The service answered with more than one frame holds.
  return encode_exception(function, ExceptionCode::server_device_failure, out);
}

namespace {

// Writes the answers in `tx` before `at`, then the last one, from `at` on, as `plan` says; `tx` ends
// empty. Apart from the loop, so that the loop's own frame, kept by every connection, holds no copy.
boost::asio::awaitable<boost::system::error_code> deliver_last(ByteStream& stream, std::vector<std::uint8_t>& tx,
                                                               std::size_t at, ReplyPlan plan) {
  std::array<std::uint8_t, kMaxMbapFrame> held;
  auto held_size = tx.size() - at;
  std::copy(tx.begin() + static_cast<std::ptrdiff_t>(at), tx.end(), held.begin());
  tx.resize(at);
  if (!tx.empty()) {
    if (auto ec = co_await write_all(stream, tx)) co_return ec;
    tx.clear();
  }
  co_return co_await detail::deliver(stream, plan, std::span(held).first(held_size));
}

}  // namespace

boost::asio::awaitable<boost::system::error_code> serve_mbap_stream(ByteStream& stream, Service& service) {
  Responder responder{[&service](std::uint8_t) { return &service; }, {}};
  co_return co_await serve_mbap_stream(stream, responder);
}

boost::asio::awaitable<boost::system::error_code> serve_mbap_stream(ByteStream& stream, Responder& responder) {
  // Flush before the answers of one batch grow past this.
  constexpr std::size_t kFlushAt = 16 * 1024;
  // Both start small and grow to the largest batch the peer pipelines: a server keeps thousands of
  // connections that send one request at a time.
  detail::RxBuffer rx(2 * kMaxMbapFrame, 4096);
  std::vector<std::uint8_t> tx;

  for (;;) {
    auto [read_ec, n] = co_await stream.async_read_some(rx.space(), boost::asio::as_tuple(boost::asio::use_awaitable));
    if (read_ec) co_return read_ec;
    rx.commit(n);

    boost::system::error_code framing_ec;
    for (;;) {
      auto decoded = decode_mbap(rx.data());
      if (decoded.status == DecodeStatus::malformed) {
        framing_ec = decoded.error;
        break;
      }
      if (decoded.status == DecodeStatus::incomplete) break;
      const auto& request = decoded.frame;
      auto at = tx.size();
      tx.resize(at + kMaxMbapFrame);
      auto out = std::span(tx).subspan(at);
      std::size_t size = 0;
      if (Service* service = responder.services(request.unit)) {
        size = answer(*service, request.pdu, out.subspan(kMbapHeaderSize));
      } else {
        size = encode_exception(request.pdu[0], ExceptionCode::gateway_target_failed_to_respond,
                                out.subspan(kMbapHeaderSize));
      }
      write_mbap_header(out, request.transaction, request.unit, size);
      tx.resize(at + kMbapHeaderSize + size);
      ReplyPlan plan;
      if (responder.before_reply) plan = responder.before_reply(request.unit, request.pdu, std::span(tx).subspan(at));
      rx.consume(decoded.consumed);
      if (!plan.immediate()) {
        if (auto ec = co_await deliver_last(stream, tx, at, plan)) co_return ec;
        continue;
      }
      if (tx.size() >= kFlushAt) {
        if (auto ec = co_await write_all(stream, tx)) co_return ec;
        tx.clear();
      }
    }
    if (!tx.empty()) {
      if (auto ec = co_await write_all(stream, tx)) co_return ec;
      tx.clear();
    }
    if (framing_ec) co_return framing_ec;
  }
}

}  // namespace brimlet::modbus
