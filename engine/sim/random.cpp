#include "engine/sim/random.hpp"

namespace brimlet::sim_random {
namespace {
thread_local std::uint32_t thread_state = kSeed;
}

double next_unit() {
  thread_state = xorshift32(thread_state);
  return static_cast<double>(thread_state) / 4294967295.0;
}

void set_thread_state(std::uint32_t s) { thread_state = s; }

ThreadStream::ThreadStream() : Xorshift32(thread_state) {}

ThreadStream::~ThreadStream() { thread_state = state_; }

}  // namespace brimlet::sim_random
