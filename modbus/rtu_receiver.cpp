#include "modbus/rtu_receiver.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brimlet::modbus::detail {

RtuReceiver::RtuReceiver(ByteStream& stream, RtuSide side, unsigned baud)
    : stream_(stream), side_(side), silence_(rtu_silence(baud)), timer_(stream.get_executor()) {}

RtuDecode RtuReceiver::poll() {
  while (!rx_.empty()) {
    auto bytes = rx_.data();
    auto decoded = silence_seen_ ? decode_rtu_at_silence(bytes, side_) : decode_rtu(bytes, side_);
    if (decoded.status == DecodeStatus::incomplete && !decoded.length_known && bytes.size() > kMaxRtuFrame) {
      rx_.consume(1);  // no frame is that long: resynchronise without waiting for silence
      continue;
    }
    if (decoded.status == DecodeStatus::malformed) {
      rx_.consume(decoded.consumed);
      continue;
    }
    if (decoded.status == DecodeStatus::complete) rx_.consume(decoded.consumed);
    return decoded;
  }
  silence_seen_ = false;
  return {};
}

boost::asio::awaitable<boost::system::error_code> RtuReceiver::fill() {
  using boost::asio::deferred;
  auto space = rx_.space();
  if (rx_.empty()) {
    auto [ec, n] = co_await stream_.async_read_some(space, boost::asio::as_tuple(boost::asio::use_awaitable));
    rx_.commit(n);
    co_return ec;
  }
  // A partial frame: its end is due, and silence instead means it will never be finished. Both results
  // are looked at, so bytes that arrive as the timer fires are kept.
  timer_.expires_after(silence_);
  auto [order, read_ec, n, timer_ec] =
      co_await boost::asio::experimental::make_parallel_group(stream_.async_read_some(space, deferred),
                                                              timer_.async_wait(deferred))
          .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
  rx_.commit(n);
  if (n > 0) co_return boost::system::error_code{};
  if (order[0] == 1 && !timer_ec) {
    silence_seen_ = true;
    co_return boost::system::error_code{};
  }
  co_return read_ec;
}

void RtuReceiver::discard() {
  rx_.clear();
  silence_seen_ = false;
  stream_.discard_input();
}

}  // namespace brimlet::modbus::detail
