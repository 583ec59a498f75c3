#include "engine/core/async/async_mutex.hpp"

#include <algorithm>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/core/async/parker.hpp"

namespace brimlet::async {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

struct AsyncMutex::Waiter {
  explicit Waiter(const asio::any_io_executor& ex) : parker(ex) {}
  Parker parker;
  bool granted = false;  // guarded by AsyncMutex::mutex_
};

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto guard = co_await acquire(Clock::time_point::max());
  if (!guard) throw boost::system::system_error(asio::error::operation_aborted);
  co_return std::move(*guard);
}

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::try_lock_for(Clock::duration limit) {
  co_return co_await acquire(Clock::now() + limit);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::acquire(Clock::time_point deadline) {
  if (auto guard = try_lock()) co_return std::move(*guard);
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    if (!locked_) {
      locked_ = true;
      co_return Guard(this);
    }
    waiters_.push_back(waiter);
  }
  co_await waiter->parker.park_until(deadline);
  std::lock_guard lock(mutex_);
  if (waiter->granted) co_return Guard(this);
  // Timed out or cancelled before the mutex was handed over.
  std::erase(waiters_, waiter);
  co_return std::nullopt;
}

void AsyncMutex::unlock() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  auto next = std::move(waiters_.front());
  waiters_.pop_front();
  next->granted = true;
  next->parker.unpark();
}

}  // namespace brimlet::async
