#pragma once

// A wake-all notification: notify_all wakes every task waiting at that moment; a notification with
// no waiter is lost. wait_unless closes the gap between testing a flag and starting to wait.
//
// Thread safety: all members may be used from any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace brimlet::async {

class Parker;

class Notify {
 public:
  // Completes at the next notify_all, or when cancelled.
  boost::asio::awaitable<void> wait();
  // Like wait, but completes at once when `flag` is already true once the waiter is registered.
  boost::asio::awaitable<void> wait_unless(const std::atomic<bool>& flag);
  // Completes once `flag` is true, looking at it at every notification (others may notify for
  // other flags).
  boost::asio::awaitable<void> wait_for(const std::atomic<bool>& flag);
  void notify_all();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Parker>> waiters_;
};

}  // namespace brimlet::async
