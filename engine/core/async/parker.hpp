#pragma once

// One suspended task that another thread wakes. A wake that comes before the wait begins is kept,
// so it is never lost. Built on a timer: waking moves the timer's expiry into the past, which ends a
// pending wait or makes the next wait complete at once.
//
// Thread safety: unpark and reset may be called from any thread; park is awaited by one task at a time.

#include <chrono>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace brimlet::async {

class Parker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Parker(const boost::asio::any_io_executor& executor);

  // True when woken; false when the wait was cancelled (for example by losing an `||` race).
  boost::asio::awaitable<bool> park();
  // True when woken; false when the deadline passed first or the wait was cancelled.
  boost::asio::awaitable<bool> park_until(Clock::time_point deadline);

  void unpark();
  // Forgets a wake that was already consumed, so the next park waits again.
  void reset();
  bool woken() const;

 private:
  mutable std::mutex mutex_;
  boost::asio::steady_timer timer_;
  bool woken_ = false;
};

}  // namespace brimlet::async
