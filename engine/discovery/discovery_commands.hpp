#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// scan_network (and, as they are built, the other discovery commands).
void register_discovery_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
