#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// sim_load_profile, sim_start, sim_stop, sim_read_values, sim_lock_register.
void register_sim_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
