#include "engine/sim/sim_model.hpp"

#include <array>
#include <cmath>

#include "engine/core/codec.hpp"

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

SimModel::SimModel(const SimDeviceProfile& profile) : plain_(profile.plain()) {
  steps_.reserve(profile.registers.size());
  places_.reserve(profile.registers.size());
  const auto placed = place_quantities(profile);
  for (std::size_t i = 0; i < profile.registers.size(); ++i) {
    const auto& q = profile.registers[i];
    const auto& u = q.unit;
    const Load load = u == "A" || u == "W" || u == "VA" || u == "var" ? Load::proportional
                      : u == "V" || u == "kV"                         ? Load::voltage
                                                                      : Load::none;
    steps_.push_back(
        {q.min, q.max, q.drift, q.counter_rate, std::fabs(static_cast<float>(q.initial)), load, q.is_counter});
    const auto type = type_of(q);
    const bool integer = type != RegisterType::float32 && type != RegisterType::float64;
    places_.push_back(
        {q.scale, placed[i].address, q.area, type, q.word_order, integer && !(q.is_counter && q.scale == 1)});
  }
  if (plain_) return;
  identification_ = std::make_shared<const device::Identification>(
      profile.identification.value_or(std::map<std::uint8_t, std::string>{}), profile.manufacturer, profile.model);
  server_id_ = profile.server_id;
}

void SimModel::shape(device::Device& device) const {
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const auto& p = places_[i];
    switch (p.area) {
      case device::Area::coil:
        device.coils.add(p.address, 1);
        break;
      case device::Area::discrete:
        device.discrete_inputs.add(p.address, 1);
        break;
      case device::Area::holding:
        device.holding.add(p.address, static_cast<std::uint32_t>(words_for(p.type)));
        break;
      case device::Area::input:
        device.input.add(p.address, static_cast<std::uint32_t>(words_for(p.type)));
        break;
    }
  }
  if (plain_) {
    device.functions = {3, 6, 16};
    return;
  }
  device.functions = device::all_functions();
  if (!server_id_) device.functions.remove(17);
  device.identification = identification_;
  device.server_id = server_id_;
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

std::size_t encode_quantity(double value, RegisterType type, double scale, Endianness order, bool rounds,
                            std::span<std::uint16_t, 4> out) {
  if (scale != 1) value /= scale;
  if (rounds) value = std::round(value);
  return encode_value(type, order, ModbusValue::float64(value), out);
}

void SimModel::write(std::span<const double> values, device::Device& device) const {
  std::array<std::uint16_t, 4> words;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& p = places_[i];
    if (p.area == device::Area::coil || p.area == device::Area::discrete) {
      // A bit is on when its value rounds to anything but 0.
      const std::uint8_t bit = std::fabs(values[i]) >= 0.5 ? 1 : 0;
      (p.area == device::Area::coil ? device.coils : device.discrete_inputs).write(p.address, std::span(&bit, 1));
      continue;
    }
    const auto n = encode_quantity(values[i], p.type, p.scale, p.order, p.rounds, words);
    (p.area == device::Area::holding ? device.holding : device.input)
        .write(p.address, std::span<const std::uint16_t>(words.data(), n));
  }
}

}  // namespace brimlet
