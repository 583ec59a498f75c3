#include "engine/core/async/parker.hpp"

#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brimlet::async {

namespace asio = boost::asio;

Parker::Parker(const asio::any_io_executor& executor) : timer_(executor, Clock::time_point::max()) {}

asio::awaitable<bool> Parker::park() { co_return co_await park_until(Clock::time_point::max()); }

asio::awaitable<bool> Parker::park_until(Clock::time_point deadline) {
  // The wait is started under the mutex, so that it never overlaps an unpark on another thread.
  auto token = asio::as_tuple(asio::use_awaitable);
  co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
      [this, deadline](auto handler) {
        std::lock_guard lock(mutex_);
        if (!woken_) timer_.expires_at(deadline);
        timer_.async_wait(std::move(handler));
      },
      token);
  std::lock_guard lock(mutex_);
  co_return woken_;
}

void Parker::unpark() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  timer_.expires_at(Clock::time_point::min());
}

void Parker::reset() {
  std::lock_guard lock(mutex_);
  woken_ = false;
  timer_.expires_at(Clock::time_point::max());
}

bool Parker::woken() const {
  std::lock_guard lock(mutex_);
  return woken_;
}

}  // namespace brimlet::async
