#pragma once

// One deadline timer for every request of a client. Arming a fresh timer per request costs a system call
// or two each time; this timer is re-armed only when it fires or when a deadline comes earlier than the
// one it waits for, so a busy client mostly sets a time point. When a request outlives its deadline, the
// watchdog cancels the stream's operations and the request sees operation_aborted.
//
// Thread safety: start/finish/expired are called by the one request in progress; the timer's handler
// may run on another thread and synchronises through the shared state.

#include <chrono>
#include <memory>

#include "modbus/transport.hpp"

namespace brimlet::modbus::detail {

class Watchdog {
 public:
  using clock = std::chrono::steady_clock;

  explicit Watchdog(ByteStream& stream);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void start(clock::time_point deadline);
  void finish();
  bool expired() const { return clock::now() >= deadline_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  clock::time_point deadline_{};
};

}  // namespace brimlet::modbus::detail
