#include "engine/sim/sim_model.hpp"

#include <cmath>

#include "engine/sim/simulation.hpp"

namespace brimlet {

namespace {

// 2π in single precision; the load wave completes one cycle in about 900 ticks.
constexpr float kTwoPi = 6.2831855f;
constexpr float kPhaseStep = kTwoPi / 900.0f;

}  // namespace

SharedLocks::SharedLocks(const SimDeviceProfile& profile) : SharedLocks(profile.registers.size()) {
  for (std::size_t i = 0; i < size_; ++i) flags_[i].store(profile.registers[i].locked);
}

SharedLocks::SharedLocks(std::size_t size) : size_(size), flags_(std::make_unique<std::atomic<bool>[]>(size)) {
  for (std::size_t i = 0; i < size_; ++i) flags_[i].store(false);
}

SimModel::SimModel(const SimDeviceProfile& profile) : base_address_(profile.base_address) {
  steps_.reserve(profile.registers.size());
  for (const auto& q : profile.registers) {
    const auto& u = q.unit;
    const Load load = u == "A" || u == "W" || u == "VA" || u == "var" ? Load::proportional
                      : u == "V" || u == "kV"                         ? Load::voltage
                                                                      : Load::none;
    steps_.push_back(
        {q.min, q.max, q.drift, q.counter_rate, std::fabs(static_cast<float>(q.initial)), load, q.is_counter});
    register_count_ += registers_of(q);
  }
}

void SimModel::tick(std::span<double> values, float& phase, sim_random::Xorshift32& random,
                    const SharedLocks& locks) const {
  float next = phase + kPhaseStep;
  next = next + static_cast<float>(random.next_unit() * 0.002 - 0.001);
  phase = std::fmod(next, kTwoPi);
  if (steps_.empty()) return;

  const float deviation = (std::sin(phase) * 0.15f + 1.0f) - 1.0f;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (locks.locked(i)) continue;
    const auto& q = steps_[i];
    const double u = random.next_unit();
    if (q.is_counter) {
      values[i] = values[i] + (q.counter_rate + (u - 0.5) * q.counter_rate * 0.1);
      continue;
    }
    float load = 0.0f;
    if (q.load == Load::proportional) load = q.abs_initial * deviation * 0.1f;
    if (q.load == Load::voltage) load = -0.5f * deviation;
    double v = (2.0 * q.drift) * u - q.drift;
    v = v + values[i];
    v = v + static_cast<double>(load);
    // Raise to min, then lower to max; with min above max a value therefore settles at max.
    if (v < q.min) v = q.min;
    if (v > q.max) v = q.max;
    values[i] = v;
  }
}

void SimModel::write(std::span<const double> values, std::span<std::uint16_t> regs, std::uint64_t first) const {
  std::uint64_t index = first;
  auto put = [&](std::uint16_t word) {
    if (index < regs.size()) regs[index] = word;
    ++index;
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (steps_[i].is_counter) {
      for (auto w : encode_counter_value(values[i])) put(w);
    } else {
      for (auto w : encode_float_value(values[i])) put(w);
    }
  }
}

}  // namespace brimlet
