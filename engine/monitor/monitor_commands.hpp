#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// monitor_start, monitor_stop, monitor_summary, monitor_export_pcapng; frames go out as "monitor-frame" events.
void register_monitor_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
