#include "engine/sim/simulation.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "engine/core/codec.hpp"
#include "engine/sim/random.hpp"

namespace brimlet {

Simulation::Simulation(SimDeviceProfile profile) : Simulation(profile, std::make_shared<SharedLocks>(profile)) {}

Simulation::Simulation(SimDeviceProfile profile, std::shared_ptr<SharedLocks> locks)
    : profile_(std::move(profile)), model_(profile_), locks_(std::move(locks)) {
  values_.reserve(profile_.registers.size());
  for (const auto& q : profile_.registers) values_.push_back(q.initial);
}

void Simulation::tick_values() {
  sim_random::ThreadStream random;
  model_.tick(values_, phase_, random, *locks_);
}

std::array<std::uint16_t, 2> encode_float_value(double value) {
  auto bits = std::bit_cast<std::uint32_t>(to_float32(value));
  return {static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits)};
}

std::array<std::uint16_t, 4> encode_counter_value(double value) {
  std::uint64_t n = 0;
  if (value >= 18446744073709551616.0) {
    n = std::numeric_limits<std::uint64_t>::max();
  } else if (value > 0) {  // NaN and negatives give 0
    n = static_cast<std::uint64_t>(value);
  }
  return {static_cast<std::uint16_t>(n >> 48), static_cast<std::uint16_t>(n >> 32), static_cast<std::uint16_t>(n >> 16),
          static_cast<std::uint16_t>(n)};
}

void Simulation::write_registers(std::span<std::uint16_t> regs) const {
  model_.write(values_, regs, profile_.base_address);
}

void Simulation::write_to_slave(SlaveState& store) const {
  store.with_registers([this](std::span<std::uint16_t> regs) { write_registers(regs); });
}

bool Simulation::write_to_slave_while(SlaveState& store, const std::atomic<bool>& running) const {
  return store.with_registers([&](std::span<std::uint16_t> regs) {
    if (!running.load()) return false;
    write_registers(regs);
    return true;
  });
}

}  // namespace brimlet
