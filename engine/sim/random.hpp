#pragma once

// The simulation's random source: Marsaglia's xorshift32 (shifts 13, 17, 5), one state per thread,
// every thread starting at 0xDEADBEEF.

#include <cstdint>

namespace brimlet::sim_random {

inline constexpr std::uint32_t kSeed = 0xDEADBEEF;

// Advances this thread's state and returns state / (2^32 - 1), a number in [0, 1].
double next_unit();

// Sets this thread's state; for tests that work a tick out by hand.
void set_thread_state(std::uint32_t state);

constexpr std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace brimlet::sim_random
