#pragma once

// The optional "unit" argument of the commands that address one unit of a slave with a unit list.

#include <cstdint>
#include <optional>

#include "engine/core/command_table.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

inline Param unit_param() { return optional_param("unit"); }

// Absent or null: the slave's own unit. Out of 1 to 247: an invocation error.
std::optional<std::uint8_t> unit_arg(const Args& args);
// The same for the commands that must name a unit.
std::uint8_t required_unit_arg(const Args& args);

// "Unit N is not served by this slave"
Failure unit_not_served(std::uint8_t unit);

}  // namespace brimlet
