#include "engine/sim/sim_model.hpp"

#include <algorithm>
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

SimModel::SimModel(const SimDeviceProfile& profile) {
  steps_.reserve(profile.registers.size());
  places_.reserve(profile.registers.size());
  const auto placed = place_quantities(profile);
  for (std::size_t i = 0; i < profile.registers.size(); ++i) {
    const auto& q = profile.registers[i];
    const auto& u = q.unit;
    const Load load = u == "A" || u == "W" || u == "VA" || u == "var" ? Load::proportional
                      : u == "V" || u == "kV"                         ? Load::voltage
                                                                      : Load::none;
    Step step{q.min, q.max, q.drift, q.counter_rate, std::fabs(static_cast<float>(q.initial)), load, Kind::walk};
    if (q.is_counter) step.kind = Kind::counter;
    if (q.hold) step.kind = Kind::still;
    if (q.derive) step.kind = Kind::derived;
    if (q.nominal) {
      // Pulls back so that the walk's spread is about a third of the band, and never leaves the band.
      step.kind = Kind::bounded;
      step.a = *q.nominal;
      step.b = q.band;
      step.c = q.band > 0 ? std::min(1.0, 1.5 * q.drift * q.drift / (q.band * q.band)) : 1.0;
    }
    if (q.follows) {
      step.kind = Kind::follow;
      step.a = static_cast<double>(quantity_index(profile, q.follows->quantity, q.name));
      step.b = q.follows->factor;
      step.c = q.follows->time_constant_ms / 1000.0;
    }
    steps_.push_back(step);
    const auto type = type_of(q);
    const bool integer = type != RegisterType::float32 && type != RegisterType::float64;
    places_.push_back(
        {q.scale, placed[i].address, q.area, type, q.word_order, integer && !(q.is_counter && q.scale == 1)});
  }
  for (auto& d : derivation_order(profile)) {
    const auto& how = *profile.registers[d.quantity].derive;
    derived_.push_back({static_cast<std::uint32_t>(d.quantity), static_cast<std::uint32_t>(operands_.size()),
                        static_cast<std::uint32_t>(d.operands.size()), how.op, how.factor});
    for (auto o : d.operands) operands_.push_back(static_cast<std::uint32_t>(o));
  }
  shape_ = make_shape(profile);
}

std::shared_ptr<const device::DeviceShape> SimModel::make_shape(const SimDeviceProfile& profile) const {
  auto shape = std::make_shared<device::DeviceShape>();
  for (const auto& p : places_) {
    const bool bit = p.area == device::Area::coil || p.area == device::Area::discrete;
    shape->table(p.area).add(p.address, bit ? 1 : static_cast<std::uint32_t>(words_for(p.type)));
  }
  if (profile.plain()) return shape;
  shape->functions = device::all_functions();
  if (!profile.server_id) shape->functions.remove(17);
  shape->identification = std::make_shared<const device::Identification>(
      profile.identification.value_or(std::map<std::uint8_t, std::string>{}), profile.manufacturer, profile.model);
  shape->server_id = profile.server_id;
  return shape;
}

void SimModel::tick(std::span<double> values, float& phase, sim_random::Xorshift32& random, const SharedLocks& locks,
                    double seconds) const {
  float next = phase + kPhaseStep;
  next = next + static_cast<float>(random.next_unit() * 0.002 - 0.001);
  phase = std::fmod(next, kTwoPi);
  if (steps_.empty()) return;

  const float deviation = (std::sin(phase) * 0.15f + 1.0f) - 1.0f;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (locks.locked(i)) continue;
    const auto& q = steps_[i];
    if (q.kind == Kind::still || q.kind == Kind::derived) continue;
    const double u = random.next_unit();
    if (q.kind == Kind::counter) {
      values[i] = values[i] + (q.counter_rate + (u - 0.5) * q.counter_rate * 0.1);
      continue;
    }
    double v;
    if (q.kind == Kind::bounded) {
      // Currents and powers follow the load wave around their nominal value.
      const double centre = q.load == Load::proportional ? q.a * (1.0 + static_cast<double>(deviation)) : q.a;
      v = values[i] + (2.0 * q.drift) * u - q.drift + q.c * (centre - values[i]);
      v = std::clamp(v, centre - q.b, centre + q.b);
    } else if (q.kind == Kind::follow) {
      const double target = values[static_cast<std::size_t>(q.a)] * q.b;
      const double share = q.c > 0 ? 1.0 - std::exp(-seconds / q.c) : 1.0;
      v = values[i] + (target - values[i]) * share + (2.0 * q.drift) * u - q.drift;
    } else {
      float load = 0.0f;
      if (q.load == Load::proportional) load = q.abs_initial * deviation * 0.1f;
      if (q.load == Load::voltage) load = -0.5f * deviation;
      v = (2.0 * q.drift) * u - q.drift;
      v = v + values[i];
      v = v + static_cast<double>(load);
    }
    // Raise to min, then lower to max; with min above max a value therefore settles at max.
    if (v < q.min) v = q.min;
    if (v > q.max) v = q.max;
    values[i] = v;
  }
  derive_all(values, locks, seconds);
}

void SimModel::derive(std::span<double> values, const SharedLocks& locks) const { derive_all(values, locks, 0.0); }

void SimModel::derive_all(std::span<double> values, const SharedLocks& locks, double seconds) const {
  constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
  for (const auto& d : derived_) {
    if (locks.locked(d.quantity)) continue;
    const auto x = [&](std::uint32_t k) { return values[operands_[d.first + k]]; };
    double v = 0;
    switch (d.op) {
      case DeriveOp::sum:
      case DeriveOp::mean:
        for (std::uint32_t k = 0; k < d.count; ++k) v += x(k);
        if (d.op == DeriveOp::mean) v /= d.count;
        break;
      case DeriveOp::product:
        v = 1;
        for (std::uint32_t k = 0; k < d.count; ++k) v *= x(k);
        break;
      case DeriveOp::hypot:
        for (std::uint32_t k = 0; k < d.count; ++k) v += x(k) * x(k);
        v = std::sqrt(v);
        break;
      case DeriveOp::ratio:
        v = x(1) == 0 ? 0 : x(0) / x(1);
        break;
      case DeriveOp::reactive:
        v = std::sqrt(std::max(0.0, x(0) * x(0) - x(1) * x(1)));
        break;
      case DeriveOp::cos:
        v = std::cos(x(0) * kRadiansPerDegree);
        break;
      case DeriveOp::integral:
        values[d.quantity] += x(0) * seconds * d.factor;
        continue;
    }
    values[d.quantity] = v * d.factor;
  }
}

void SimModel::take_writes(std::span<double> values, device::Device& device) const {
  if (device.written_holding.empty() && device.written_coils.empty()) return;
  std::array<std::uint16_t, 4> words;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& p = places_[i];
    const auto& span = p.area == device::Area::holding ? device.written_holding
                       : p.area == device::Area::coil  ? device.written_coils
                                                       : device::WrittenSpan{};
    const auto size = static_cast<std::uint32_t>(p.area == device::Area::coil ? 1 : words_for(p.type));
    if (span.empty() || p.address + size <= span.first || p.address >= span.end) continue;
    if (p.area == device::Area::coil) {
      auto bit = device.coils().range(p.address, 1);
      const double now = bit.empty() || bit[0] == 0 ? 0.0 : 1.0;
      if (!bit.empty() && (std::fabs(values[i]) >= 0.5) != (now != 0)) values[i] = now;
      continue;
    }
    auto held = device.holding().range(p.address, size);
    if (held.empty()) continue;
    const auto n = encode_quantity(values[i], p.type, p.scale, p.order, p.rounds, words);
    if (std::equal(held.begin(), held.end(), words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n))) continue;
    const double raw = parse_register(held, p.type, p.order);
    if (std::isfinite(raw)) values[i] = raw * p.scale;
  }
  device.written_holding = {};
  device.written_coils = {};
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
      const std::uint16_t bit = std::fabs(values[i]) >= 0.5 ? 1 : 0;
      device.table(p.area).write(p.address, std::span(&bit, 1));
      continue;
    }
    const auto n = encode_quantity(values[i], p.type, p.scale, p.order, p.rounds, words);
    device.table(p.area).write(p.address, std::span<const std::uint16_t>(words.data(), n));
  }
}

}  // namespace brimlet
