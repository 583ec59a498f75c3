#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// sim_load_profile, sim_start, sim_stop, sim_read_values, sim_lock_register, template_read_blocks, and
// the unit list of the slave (unit_commands.hpp). `removed` is told of every unit taken off the list.
void register_sim_commands(CommandTable& table, EngineContext& context,
                           std::function<void(std::uint8_t)> removed = {});

}  // namespace brimlet
