#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// capture_start {file, rotate?}, capture_stop, capture_status: the pcapng capture of the traffic this
// process serves and dials (traffic_capture.hpp).
void register_capture_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
