#pragma once

// A mutex for tasks: a task that waits for it yields its thread instead of blocking it. Waiters are
// served in arrival order; unlocking hands the mutex straight to the first waiter.
//
// Thread safety: all members may be used from any thread. A Guard unlocks when destroyed.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace brimlet::async {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
    }
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock();
  // Nothing when the mutex was not obtained within `limit`.
  boost::asio::awaitable<std::optional<Guard>> try_lock_for(std::chrono::steady_clock::duration limit);
  std::optional<Guard> try_lock();

 private:
  struct Waiter;
  boost::asio::awaitable<std::optional<Guard>> acquire(std::chrono::steady_clock::time_point deadline);
  void unlock();

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace brimlet::async
