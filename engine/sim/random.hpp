#pragma once

// The simulation's random source: Marsaglia's xorshift32 (shifts 13, 17, 5). The interface's simulation
// draws from one state per thread, every thread starting at 0xDEADBEEF; a simulated device of a fleet
// owns a generator of its own, seeded, so that its values do not depend on which thread ticks it.

#include <cstdint>

namespace brimlet::sim_random {

inline constexpr std::uint32_t kSeed = 0xDEADBEEF;

constexpr std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// One generator. A state of 0 would stay 0 forever; it is replaced by kSeed.
class Xorshift32 {
 public:
  explicit Xorshift32(std::uint32_t state) : state_(state == 0 ? kSeed : state) {}

  // Advances the state and returns state / (2^32 - 1), a number in [0, 1].
  double next_unit() {
    state_ = xorshift32(state_);
    return static_cast<double>(state_) / 4294967295.0;
  }
  std::uint32_t state() const { return state_; }

 protected:
  std::uint32_t state_;
};

// Advances this thread's state and returns state / (2^32 - 1), a number in [0, 1].
double next_unit();

// Sets this thread's state; for tests that work a tick out by hand.
void set_thread_state(std::uint32_t state);

// This thread's generator, held in a local for a run of draws that nothing else on the thread
// interleaves with (one tick): the draws are those next_unit would give, without a thread-local
// access and a call for each. The state goes back to the thread when the stream ends.
class ThreadStream : public Xorshift32 {
 public:
  ThreadStream();
  ~ThreadStream();
  ThreadStream(const ThreadStream&) = delete;
  ThreadStream& operator=(const ThreadStream&) = delete;
};

}  // namespace brimlet::sim_random
