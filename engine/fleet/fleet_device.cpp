#include "engine/fleet/fleet_device.hpp"

#include <algorithm>

#include "engine/fleet/seeds.hpp"

namespace brimlet {

namespace mb = modbus;

FleetUnit::FleetUnit(FleetDevice& device, std::uint8_t id, std::uint64_t seed)
    : fault_random(unit_seeds(seed, device.spec->name, id).faults),
      device_(&device),
      id_(id),
      random_(unit_seeds(seed, device.spec->name, id).simulation),
      registers_(device.model->register_count(), 0),
      locks_(device.model->quantity_count()) {
  values_.reserve(device.model->quantity_count());
  for (const auto& q : device.spec->profile->registers) values_.push_back(q.initial);
  write_values();
}

void FleetUnit::write_values() { device_->model->write(values_, registers_, 0); }

void FleetUnit::tick() {
  device_->model->tick(values_, phase_, random_, locks_);
  write_values();
}

std::uint16_t FleetUnit::first_register() const { return device_->model->base_address(); }

bool FleetUnit::holds(std::uint32_t address, std::uint32_t count) const {
  const std::uint32_t first = first_register();
  return address >= first && address + count <= first + registers_.size();
}

bool FleetUnit::write_register(std::uint32_t address, std::uint16_t value) {
  if (!holds(address, 1)) return false;
  registers_[address - first_register()] = value;
  return true;
}

void FleetUnit::lock(std::size_t quantity, bool locked, std::optional<double> value) {
  locks_.set(quantity, locked);
  if (value) {
    values_[quantity] = *value;
    write_values();
  }
}

mb::ServiceReply FleetUnit::serve(const mb::Request& request) {
  const std::uint32_t first = first_register();
  if (const auto* read = std::get_if<mb::ReadRegisters>(&request);
      read && read->function == mb::FunctionCode::read_holding_registers) {
    if (!holds(read->address, read->quantity)) return mb::ExceptionCode::illegal_data_address;
    mb::ReadRegistersResponse response{mb::FunctionCode::read_holding_registers, {}};
    auto from = registers_.begin() + (read->address - first);
    response.values.assign(from, from + read->quantity);
    return mb::Response(std::move(response));
  }
  if (const auto* write = std::get_if<mb::WriteSingleRegister>(&request)) {
    if (!holds(write->address, 1)) return mb::ExceptionCode::illegal_data_address;
    registers_[write->address - first] = write->value;
    return mb::Response(mb::WriteSingleRegisterResponse{write->address, write->value});
  }
  if (const auto* write = std::get_if<mb::WriteMultipleRegisters>(&request)) {
    const auto k = static_cast<std::uint32_t>(write->values.size());
    if (!holds(write->address, k)) return mb::ExceptionCode::illegal_data_address;
    std::copy(write->values.begin(), write->values.end(), registers_.begin() + (write->address - first));
    return mb::Response(mb::WriteMultipleResponse{mb::FunctionCode::write_multiple_registers, write->address,
                                                  static_cast<std::uint16_t>(k)});
  }
  return mb::ExceptionCode::illegal_function;
}

FleetUnit* FleetDevice::unit(std::uint8_t id) {
  for (auto& u : units)
    if (u.id() == id) return &u;
  return nullptr;
}

FleetUnit* FleetEndpoint::find(std::uint8_t unit) const {
  auto it = std::lower_bound(units.begin(), units.end(), unit,
                             [](const auto& entry, std::uint8_t u) { return entry.first < u; });
  return it != units.end() && it->first == unit ? it->second : nullptr;
}

}  // namespace brimlet
