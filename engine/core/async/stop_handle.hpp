#pragma once

// The stop handle of a long-lived task: a watched boolean. The owner keeps the StopSource; the task
// waits on a StopToken, which completes once the value is true or every source is gone.
//
// Thread safety: all members may be used from any thread.

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace brimlet::async {

class StopToken;

class StopSource {
 public:
  StopSource();
  StopSource(StopSource&&) noexcept = default;
  StopSource& operator=(StopSource&& other) noexcept;
  StopSource(const StopSource&) = delete;
  StopSource& operator=(const StopSource&) = delete;
  ~StopSource();

  void request_stop();
  StopToken token() const;

 private:
  struct State;
  friend class StopToken;
  void release();
  std::shared_ptr<State> state_;
};

class StopToken {
 public:
  bool stop_requested() const;
  // Completes when a stop was requested (also before the wait began) or the source is gone.
  boost::asio::awaitable<void> wait() const;

 private:
  friend class StopSource;
  explicit StopToken(std::shared_ptr<StopSource::State> s) : state_(std::move(s)) {}
  std::shared_ptr<StopSource::State> state_;
};

}  // namespace brimlet::async
