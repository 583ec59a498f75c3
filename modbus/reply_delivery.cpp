#include "modbus/reply_delivery.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brimlet::modbus::detail {

namespace {

boost::asio::awaitable<boost::system::error_code> pause(ByteStream& stream, std::chrono::microseconds length) {
  if (length.count() <= 0) co_return boost::system::error_code{};
  boost::asio::steady_timer timer(stream.get_executor(), length);
  auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return ec;
}

}  // namespace

boost::asio::awaitable<boost::system::error_code> deliver(ByteStream& stream, const ReplyPlan& plan,
                                                          std::span<const std::uint8_t> frame) {
  if (auto ec = co_await pause(stream, plan.delay)) co_return ec;
  switch (plan.action) {
    case ReplyPlan::Action::drop:
      co_return boost::system::error_code{};
    case ReplyPlan::Action::close:
      co_return boost::asio::error::shut_down;
    case ReplyPlan::Action::send:
      break;
  }
  if (plan.split_at == 0 || plan.split_at >= frame.size()) co_return co_await write_all(stream, frame);
  if (auto ec = co_await write_all(stream, frame.first(plan.split_at))) co_return ec;
  if (auto ec = co_await pause(stream, plan.split_pause)) co_return ec;
  co_return co_await write_all(stream, frame.subspan(plan.split_at));
}

}  // namespace brimlet::modbus::detail
