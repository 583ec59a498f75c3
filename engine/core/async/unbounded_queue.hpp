#pragma once

// An unbounded first-in first-out queue between tasks. Senders never wait; pushing after the
// receiver is gone discards the item. The queue closes when its last sender is released, and the
// receiver then drains what is left before it reports the end.
//
// Thread safety: senders and the receiver may live on any threads; one task at a time awaits the
// receiver.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/core/async/parker.hpp"

namespace brimlet::async {

template <class T>
class UnboundedQueue {
  struct State {
    std::mutex mutex;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
    bool receiver_waiting = false;
    std::unique_ptr<Parker> parker;  // made by the receiver when it first waits
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() { detach(); }

    // Never blocks; the item is dropped when the receiver is gone.
    void push(T item) const {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return;
      state_->items.push_back(std::move(item));
      wake_receiver(*state_);
    }
    bool receiver_alive() const {
      if (!state_) return false;
      std::lock_guard lock(state_->mutex);
      return state_->receiver_alive;
    }

   private:
    friend class UnboundedQueue;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void detach() {
      if (!state_) return;
      // Released after the lock: the last handle frees the mutex with the state.
      auto state = std::move(state_);
      std::lock_guard lock(state->mutex);
      if (--state->senders == 0) wake_receiver(*state);
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Receiver() { close(); }

    // Moves every queued item into `out` (appending); waits while the queue is open and empty.
    // False once the queue is closed and drained.
    boost::asio::awaitable<bool> receive_all(std::vector<T>& out) {
      co_await wait_for_items();
      std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) co_return false;
      for (auto& item : state_->items) out.push_back(std::move(item));
      state_->items.clear();
      co_return true;
    }

    // One item, or nothing once the queue is closed and drained.
    boost::asio::awaitable<std::optional<T>> receive() {
      co_await wait_for_items();
      std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) co_return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      co_return item;
    }

    // Drops the receiving end: queued and later items are discarded.
    void close() {
      if (!state_) return;
      // Released after the lock: the last handle frees the mutex with the state.
      auto state = std::move(state_);
      std::lock_guard lock(state->mutex);
      state->receiver_alive = false;
      state->items.clear();
    }

   private:
    friend class UnboundedQueue;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}

    // Returns once an item is queued or every sender is gone.
    boost::asio::awaitable<void> wait_for_items() {
      auto executor = co_await boost::asio::this_coro::executor;
      for (;;) {
        Parker* parker = nullptr;
        {
          std::lock_guard lock(state_->mutex);
          if (!state_->items.empty() || state_->senders == 0) co_return;
          if (!state_->parker) state_->parker = std::make_unique<Parker>(executor);
          state_->parker->reset();
          state_->receiver_waiting = true;
          parker = state_->parker.get();
        }
        if (!co_await parker->park()) {
          std::lock_guard lock(state_->mutex);
          state_->receiver_waiting = false;
          throw boost::system::system_error(boost::asio::error::operation_aborted);
        }
      }
    }
    std::shared_ptr<State> state_;
  };

  struct Pair {
    Sender sender;
    Receiver receiver;
  };

  static Pair make() {
    auto state = std::make_shared<State>();
    return Pair{Sender(state), Receiver(state)};
  }

 private:
  static void wake_receiver(State& s) {
    if (s.receiver_waiting) {
      s.receiver_waiting = false;
      s.parker->unpark();
    }
  }
};

}  // namespace brimlet::async
