#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// scan_network and auto_detect_rtu.
void register_discovery_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
