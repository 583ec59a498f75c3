#pragma once

// One simulated device as a master sees it: four data tables, the function codes it answers, its
// identification objects and the answer it gives to Report Server ID.
//
// Thread safety: none; whoever owns the device guards it (the slave's store mutex, the fleet's loop).

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/device/data_table.hpp"
#include "engine/device/identification.hpp"
#include "modbus/function_set.hpp"

namespace brimlet::device {

enum class Area : std::uint8_t { coil, discrete, holding, input };
// The areas' names, as templates and commands give them, in the order of Area.
inline constexpr std::array<std::string_view, 4> kAreaNames = {"coil", "discrete", "holding", "input"};
inline std::string_view area_name(Area area) { return kAreaNames[static_cast<std::size_t>(area)]; }
// The area named `name`; none for any other text.
inline std::optional<Area> area_named(std::string_view name) {
  for (std::size_t i = 0; i < kAreaNames.size(); ++i)
    if (name == kAreaNames[i]) return static_cast<Area>(i);
  return std::nullopt;
}

// The span of addresses of one table written since its owner last looked.
struct WrittenSpan {
  std::uint32_t first = 65536, end = 0;
  bool empty() const { return first >= end; }
  void add(std::uint32_t address, std::uint32_t count) {
    first = std::min(first, address);
    end = std::max(end, address + count);
  }
};

// What every device of one template has alike: the addresses of its four tables, the function codes it
// answers, its identification objects and the answer it gives to Report Server ID. Immutable once a
// device uses it, so the devices of one template share one.
struct DeviceShape {
  std::array<TableLayout, 4> tables;  // by Area
  // Functions outside it are refused with exception 1 before their fields are looked at.
  modbus::FunctionSet functions{3, 6, 16};
  std::shared_ptr<const Identification> identification;  // none: function 43 is not served
  std::optional<std::vector<std::uint8_t>> server_id;    // the data of function 17's answer; none: not served

  TableLayout& table(Area area) { return tables[static_cast<std::size_t>(area)]; }
  const TableLayout& table(Area area) const { return tables[static_cast<std::size_t>(area)]; }
  // Where the table's values begin among a device's values (the tables follow each other in Area order).
  std::uint32_t offset(Area area) const {
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(area); ++i) at += tables[i].size();
    return at;
  }
  std::uint32_t size() const { return offset(Area::input) + table(Area::input).size(); }
};

// A device: its shape and its values, every one 0 to begin with.
class Device {
 public:
  Device() : Device(std::make_shared<const DeviceShape>()) {}
  explicit Device(std::shared_ptr<const DeviceShape> shape)
      : shape_(std::move(shape)), values_(std::make_unique<std::uint16_t[]>(shape_->size())) {}

  const DeviceShape& shape() const { return *shape_; }
  const modbus::FunctionSet& functions() const { return shape_->functions; }
  const Identification* identification() const { return shape_->identification.get(); }
  const std::optional<std::vector<std::uint8_t>>& server_id() const { return shape_->server_id; }

  DataTable table(Area area) { return {shape_->table(area), span(area)}; }
  ConstDataTable table(Area area) const { return {shape_->table(area), span(area)}; }
  DataTable coils() { return table(Area::coil); }
  ConstDataTable coils() const { return table(Area::coil); }
  DataTable discrete_inputs() { return table(Area::discrete); }
  ConstDataTable discrete_inputs() const { return table(Area::discrete); }
  DataTable holding() { return table(Area::holding); }
  ConstDataTable holding() const { return table(Area::holding); }
  DataTable input() { return table(Area::input); }
  ConstDataTable input() const { return table(Area::input); }

  // What masters wrote, for a simulation that takes written values over (holding registers, coils).
  WrittenSpan written_holding, written_coils;

 private:
  std::span<std::uint16_t> span(Area area) const {
    return {values_.get() + shape_->offset(area), shape_->table(area).size()};
  }

  std::shared_ptr<const DeviceShape> shape_;
  std::unique_ptr<std::uint16_t[]> values_;  // every table's, in Area order
};

// Every function code the device service answers: reads and writes of the four tables, mask write (22),
// read/write multiple registers (23), diagnostics (8, return query data), report server id (17) and
// read device identification (43).
modbus::FunctionSet all_functions();

}  // namespace brimlet::device
