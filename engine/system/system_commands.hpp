#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// list_serial_ports and open_url: synchronous commands that use no engine state.
void register_system_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
