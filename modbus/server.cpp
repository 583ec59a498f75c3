#include "modbus/server.hpp"

#include <algorithm>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "modbus/mbap_session.hpp"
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

// A session whose end resumes an awaiting coroutine.
class AwaitedSession final : public detail::MbapSession {
 public:
  using Done = boost::asio::any_completion_handler<void(std::exception_ptr, boost::system::error_code)>;
  AwaitedSession(ByteStream& stream, Responder& responder, Done done)
      : MbapSession(stream, responder), done_(std::move(done)), stream_executor_(stream.get_executor()) {}

 private:
  void finished(boost::system::error_code ec, std::exception_ptr escaped) override {
    if (auto slot = boost::asio::get_associated_cancellation_slot(done_); slot.is_connected()) slot.clear();
    auto executor = boost::asio::get_associated_executor(done_, stream_executor_);
    boost::asio::dispatch(executor, boost::asio::append(std::move(done_), std::move(escaped), ec));
  }

  Done done_;
  ByteStream::executor_type stream_executor_;
};

}  // namespace

boost::asio::awaitable<boost::system::error_code> serve_mbap_stream(ByteStream& stream, Service& service) {
  Responder responder{[&service](std::uint8_t) { return &service; }, {}};
  co_return co_await serve_mbap_stream(stream, responder);
}

boost::asio::awaitable<boost::system::error_code> serve_mbap_stream(ByteStream& stream, Responder& responder) {
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::exception_ptr, boost::system::error_code)>(
      [&stream, &responder](auto handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto session = std::make_shared<AwaitedSession>(stream, responder, AwaitedSession::Done(std::move(handler)));
        if (slot.is_connected())
          slot.assign([raw = session.get()](boost::asio::cancellation_type) { raw->cancel(); });
        session->start();
      },
      boost::asio::use_awaitable);
}

}  // namespace brimlet::modbus
