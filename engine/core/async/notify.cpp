#include "engine/core/async/notify.hpp"

#include <algorithm>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/core/async/parker.hpp"

namespace brimlet::async {

namespace asio = boost::asio;

asio::awaitable<void> Notify::wait() {
  static const std::atomic<bool> never{false};
  co_await wait_unless(never);
}

asio::awaitable<void> Notify::wait_unless(const std::atomic<bool>& flag) {
  auto parker = std::make_shared<Parker>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    waiters_.push_back(parker);
  }
  if (!flag.load()) co_await parker->park();
  std::lock_guard lock(mutex_);
  std::erase(waiters_, parker);
}

asio::awaitable<void> Notify::wait_for(const std::atomic<bool>& flag) {
  auto parker = std::make_shared<Parker>(co_await asio::this_coro::executor);
  while (!flag.load()) {
    {
      std::lock_guard lock(mutex_);
      waiters_.push_back(parker);
    }
    bool woken = true;
    if (!flag.load()) woken = co_await parker->park();
    {
      std::lock_guard lock(mutex_);
      std::erase(waiters_, parker);
    }
    if (!woken) co_return;  // cancelled
    parker->reset();
  }
}

void Notify::notify_all() {
  std::lock_guard lock(mutex_);
  for (auto& parker : waiters_) parker->unpark();
  waiters_.clear();
}

}  // namespace brimlet::async
