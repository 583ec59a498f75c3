#include "engine/sim/random.hpp"

namespace brimlet::sim_random {
namespace {
thread_local std::uint32_t state = kSeed;
}

double next_unit() {
  state = xorshift32(state);
  return static_cast<double>(state) / 4294967295.0;
}

void set_thread_state(std::uint32_t s) { state = s; }

ThreadStream::ThreadStream() : state_(state) {}

ThreadStream::~ThreadStream() { state = state_; }

}  // namespace brimlet::sim_random
