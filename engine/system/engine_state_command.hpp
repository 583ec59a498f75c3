#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// `engine_state`: what runs in the engine right now (master connection, slave, simulation), so that a
// page opened or reconnected later shows it as it is.
void register_engine_state_command(CommandTable& table, EngineContext& context);

}  // namespace brimlet
