#include "engine/fleet/fleet_device.hpp"

#include <algorithm>

#include "engine/device/device_service.hpp"
#include "engine/sim/seeds.hpp"

namespace brimlet {

namespace mb = modbus;

FleetUnit::FleetUnit(FleetDevice& device, std::uint8_t id, std::uint64_t seed)
    : fault_random(unit_seeds(seed, device.spec->name, id).faults),
      device_(&device),
      id_(id),
      random_(unit_seeds(seed, device.spec->name, id).simulation),
      device_model_(device.model->shape()),
      values_(std::make_unique<double[]>(device.model->quantity_count())) {
  reset_values();
}

std::span<double> FleetUnit::values_span() { return {values_.get(), device_->model->quantity_count()}; }
std::span<const double> FleetUnit::values() const { return {values_.get(), device_->model->quantity_count()}; }

void FleetUnit::write_values() { device_->model->write(values_span(), device_model_); }

void FleetUnit::tick() {
  device_->model->tick(values_span(), phase_, random_, locks_,
                       std::chrono::duration<double>(device_->spec->tick).count());
  write_values();
}

bool FleetUnit::write_register(std::uint32_t address, std::uint16_t value) {
  auto reg = device_model_.holding().range(address, 1);
  if (reg.empty()) return false;
  reg[0] = value;
  device_model_.written_holding.add(address, 1);
  device_->model->take_writes(values_span(), device_model_);
  return true;
}

void FleetUnit::lock(std::size_t quantity, bool locked, std::optional<double> value) {
  if (locked && locks_.size() == 0) locks_ = SharedLocks(device_->model->quantity_count());
  if (locks_.size() > 0) locks_.set(quantity, locked);
  if (value) {
    values_[quantity] = *value;
    write_values();
  }
}

void FleetUnit::set_value(std::size_t quantity, double value) {
  values_[quantity] = value;
  write_values();
}

void FleetUnit::reset_values() {
  const auto& quantities = device_->spec->profile->registers;
  for (std::size_t i = 0; i < quantities.size(); ++i) values_[i] = quantities[i].initial;
  locks_ = SharedLocks();
  device_->model->derive(values_span(), locks_);
  write_values();
}

FaultCounters FleetUnit::counters() const {
  FaultCounters out;
  if (rule_counters_) out = *rule_counters_;
  out.requests = function_counts.total();
  return out;
}

FaultCounters& FleetUnit::rule_counters() {
  if (!rule_counters_) rule_counters_ = std::make_unique<FaultCounters>();
  return *rule_counters_;
}

mb::ServiceReply FleetUnit::serve(const mb::Request& request, device::Outcome& outcome) {
  auto reply = device::serve(device_model_, request, outcome);
  // A written quantity takes the value its registers hold at once, and goes on from there.
  if (outcome.written_count > 0) device_->model->take_writes(values_span(), device_model_);
  return reply;
}

void FleetDevice::set_faults(std::vector<FaultRule> rules) {
  faults = std::move(rules);
  ++fault_generation;
  faults_set_at = std::chrono::steady_clock::now();
  fault_matches.assign(faults.size(), 0);
}

RuleClock FleetDevice::rule_clock() {
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - faults_set_at;
  return {elapsed.count(), fault_matches};
}

FleetUnit* FleetDevice::unit(std::uint8_t id) {
  for (auto& u : units)
    if (u.id() == id) return &u;
  return nullptr;
}

FleetUnit* FleetEndpoint::find(std::uint8_t unit) const {
  auto* found = units.find(unit);
  return found != nullptr ? *found : nullptr;
}

}  // namespace brimlet
