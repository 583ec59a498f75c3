#include "engine/sim/simulation.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "engine/core/codec.hpp"
#include "engine/sim/random.hpp"

namespace brimlet {

namespace {

// 2π in single precision; the load wave completes one cycle in about 900 ticks.
constexpr float kTwoPi = 6.2831855f;
constexpr float kPhaseStep = kTwoPi / 900.0f;

}  // namespace

SharedLocks::SharedLocks(const SimDeviceProfile& profile)
    : size_(profile.registers.size()), flags_(std::make_unique<std::atomic<bool>[]>(size_)) {
  for (std::size_t i = 0; i < size_; ++i) flags_[i].store(profile.registers[i].locked);
}

Simulation::Simulation(SimDeviceProfile profile) : Simulation(profile, std::make_shared<SharedLocks>(profile)) {}

Simulation::Simulation(SimDeviceProfile profile, std::shared_ptr<SharedLocks> locks)
    : profile_(std::move(profile)), locks_(std::move(locks)) {
  values_.reserve(profile_.registers.size());
  steps_.reserve(profile_.registers.size());
  for (const auto& q : profile_.registers) {
    values_.push_back(q.initial);
    const auto& u = q.unit;
    const Load load = u == "A" || u == "W" || u == "VA" || u == "var" ? Load::proportional
                      : u == "V" || u == "kV"                         ? Load::voltage
                                                                      : Load::none;
    steps_.push_back(
        {q.min, q.max, q.drift, q.counter_rate, std::fabs(static_cast<float>(q.initial)), load, q.is_counter});
  }
}

void Simulation::tick_values() {
  sim_random::ThreadStream random;
  float phase = phase_ + kPhaseStep;
  phase = phase + static_cast<float>(random.next_unit() * 0.002 - 0.001);
  phase_ = std::fmod(phase, kTwoPi);
  if (steps_.empty()) return;

  const float deviation = (std::sin(phase_) * 0.15f + 1.0f) - 1.0f;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (locks_->locked(i)) continue;
    const auto& q = steps_[i];
    const double u = random.next_unit();
    if (q.is_counter) {
      values_[i] = values_[i] + (q.counter_rate + (u - 0.5) * q.counter_rate * 0.1);
      continue;
    }
    float load = 0.0f;
    if (q.load == Load::proportional) load = q.abs_initial * deviation * 0.1f;
    if (q.load == Load::voltage) load = -0.5f * deviation;
    double v = (2.0 * q.drift) * u - q.drift;
    v = v + values_[i];
    v = v + static_cast<double>(load);
    // Raise to min, then lower to max; with min above max a value therefore settles at max.
    if (v < q.min) v = q.min;
    if (v > q.max) v = q.max;
    values_[i] = v;
  }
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
  std::uint64_t index = profile_.base_address;
  auto put = [&](std::uint16_t word) {
    if (index < regs.size()) regs[index] = word;
    ++index;
  };
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (steps_[i].is_counter) {
      for (auto w : encode_counter_value(values_[i])) put(w);
    } else {
      for (auto w : encode_float_value(values_[i])) put(w);
    }
  }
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
