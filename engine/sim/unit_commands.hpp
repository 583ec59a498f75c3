#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// The units behind the slave's port (a gateway): slave_add_unit {unit, profile, intervalMs?, seed?},
// slave_remove_unit {unit} and slave_units. The first unit added makes a unit list of the slave's own
// store (its unit id, or 1 when it answered every unit id) and the new one; taking the last added unit
// off ends the list. An added unit's register store is as long as the slave's, or as its template's
// holding registers need. `changed` is told of every unit added or taken off.
void register_unit_commands(CommandTable& table, EngineContext& context, std::function<void(std::uint8_t)> changed);

}  // namespace brimlet
