#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// The units behind the slave's port (a gateway): slave_add_unit {unit, profile, intervalMs?, seed?},
// slave_remove_unit {unit} and slave_units. The first unit added makes a unit list of the slave's own
// store (its unit id, or 1 when it answered every unit id) and the new one; taking the last added unit
// off ends the list. An added unit's register store is as long as the slave's, or as its template's
// holding registers need. `changed` is told of every unit added or taken off.
// [{"unit", "own", "profileId", "running"}, ...] by unit id: the slave's own store first, with a null
// unit while it answers every unit id. The caller holds the slot's mutex and the slave runs.
nlohmann::json describe_units(const SlaveSlot& slot);

void register_unit_commands(CommandTable& table, EngineContext& context, std::function<void(std::uint8_t)> changed);

}  // namespace brimlet
