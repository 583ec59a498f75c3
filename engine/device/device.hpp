#pragma once

// One simulated device as a master sees it: four data tables, the function codes it answers, its
// identification objects and the answer it gives to Report Server ID.
//
// Thread safety: none; whoever owns the device guards it (the slave's store mutex, the fleet's loop).

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <memory>
#include <optional>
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

struct Device {
  DataTable<std::uint8_t> coils;  // one bit per element: 0 or 1
  DataTable<std::uint8_t> discrete_inputs;
  DataTable<std::uint16_t> holding;
  DataTable<std::uint16_t> input;
  // Functions outside it are refused with exception 1 before their fields are looked at.
  modbus::FunctionSet functions{3, 6, 16};
  std::shared_ptr<const Identification> identification;  // none: function 43 is not served
  std::optional<std::vector<std::uint8_t>> server_id;    // the data of function 17's answer; none: not served
  // What masters wrote, for a simulation that takes written values over (holding registers, coils).
  WrittenSpan written_holding, written_coils;
};

// Every function code the device service answers: reads and writes of the four tables, mask write (22),
// read/write multiple registers (23), diagnostics (8, return query data), report server id (17) and
// read device identification (43).
modbus::FunctionSet all_functions();

}  // namespace brimlet::device
