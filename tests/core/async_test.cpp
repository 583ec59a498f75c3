#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "engine/core/async/async_mutex.hpp"
#include "engine/core/async/notify.hpp"
#include "engine/core/async/stop_handle.hpp"
#include "engine/core/async/unbounded_queue.hpp"

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using brimlet::async::AsyncMutex;
using brimlet::async::Notify;
using brimlet::async::StopSource;
using brimlet::async::UnboundedQueue;

namespace {

template <class F>
auto run(asio::thread_pool& pool, F&& f) {
  return asio::co_spawn(pool, std::forward<F>(f), asio::use_future).get();
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

TEST(AsyncMutex, SerialisesTasksAcrossThreads) {
  asio::thread_pool pool(4);
  AsyncMutex mutex;
  int counter = 0;  // deliberately unsynchronised: only the mutex protects it
  std::vector<std::future<void>> done;
  for (int t = 0; t < 8; ++t)
    done.push_back(asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          for (int i = 0; i < 500; ++i) {
            auto guard = co_await mutex.lock();
            int seen = counter;
            if (i % 50 == 0) co_await sleep_for(0ms);
            counter = seen + 1;
          }
        },
        asio::use_future));
  for (auto& f : done) f.get();
  EXPECT_EQ(counter, 8 * 500);
}

TEST(AsyncMutex, TimedLockGivesUpAndLeavesMutexUsable) {
  asio::thread_pool pool(2);
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  auto start = std::chrono::steady_clock::now();
  bool got = run(pool, [&]() -> asio::awaitable<bool> { co_return (co_await mutex.try_lock_for(50ms)).has_value(); });
  EXPECT_FALSE(got);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  held.reset();
  EXPECT_TRUE(run(pool, [&]() -> asio::awaitable<bool> { co_return (co_await mutex.try_lock_for(50ms)).has_value(); }));
}

TEST(AsyncMutex, WaiterCancelledByRaceDoesNotKeepTheMutex) {
  asio::thread_pool pool(2);
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  run(pool, [&]() -> asio::awaitable<void> {
    auto result = co_await (mutex.lock() || sleep_for(20ms));
    EXPECT_EQ(result.index(), 1u);
  });
  held.reset();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(Notify, WakesEveryWaiterAndLosesNotificationWithoutWaiter) {
  asio::thread_pool pool(2);
  Notify notify;
  notify.notify_all();  // nobody waits: lost
  std::atomic<int> woken{0};
  std::atomic<bool> flag{false};
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.push_back(asio::co_spawn(
        pool, [&]() -> asio::awaitable<void> { co_await notify.wait(); ++woken; }, asio::use_future));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(woken.load(), 0);
  notify.notify_all();
  for (auto& w : waiters) w.get();
  EXPECT_EQ(woken.load(), 3);
  flag = true;
  run(pool, [&]() -> asio::awaitable<void> { co_await notify.wait_unless(flag); });  // returns at once
}

TEST(UnboundedQueue, DeliversInOrderThenEndsWhenSendersAreGone) {
  asio::thread_pool pool(2);
  auto [sender, receiver_binding] = UnboundedQueue<int>::make();
  auto& receiver = receiver_binding;  // clang 14 cannot capture a structured binding
  std::thread producer([s = std::move(sender)]() mutable {
    auto copy = s;
    for (int i = 0; i < 10000; ++i) (i % 2 ? s : copy).push(i);
  });
  auto got = run(pool, [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> all;
    while (co_await receiver.receive_all(all)) {
    }
    co_return all;
  });
  producer.join();
  ASSERT_EQ(got.size(), 10000u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(got[i], i);
}

TEST(UnboundedQueue, PushAfterReceiverClosedIsDiscarded) {
  auto [sender, receiver] = UnboundedQueue<int>::make();
  receiver.close();
  sender.push(1);
  EXPECT_FALSE(sender.receiver_alive());
}

// The handle released last frees the queue, and with it the mutex it held a moment before: the
// sanitizers see an unlock of a freed mutex if that happens in the wrong order.
TEST(UnboundedQueue, WhicheverEndGoesLastFreesTheQueueAfterItsLock) {
  for (bool receiver_last : {false, true}) {
    auto [sender, receiver] = UnboundedQueue<int>::make();
    sender.push(1);
    if (receiver_last) {
      { auto gone = std::move(sender); }
      receiver.close();
    } else {
      receiver.close();
      { auto gone = std::move(sender); }
    }
    EXPECT_FALSE(sender.receiver_alive());
  }
}

TEST(StopHandle, WaitEndsOnRequestOnDropAndWhenAlreadyStopped) {
  asio::thread_pool pool(2);
  {
    StopSource source;
    auto token = source.token();
    auto waiting = asio::co_spawn(pool, token.wait(), asio::use_future);
    std::this_thread::sleep_for(10ms);
    source.request_stop();
    waiting.get();
    run(pool, token.wait());  // already stopped
  }
  auto source = std::make_unique<StopSource>();
  auto token = source->token();
  auto waiting = asio::co_spawn(pool, token.wait(), asio::use_future);
  source.reset();  // every sender gone
  waiting.get();
  EXPECT_TRUE(token.stop_requested());
}
