#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// connect, connect_rtu, connect_rtu_virtual, disconnect, list_connections, traffic_export_pcapng
void register_connection_commands(CommandTable& table, EngineContext& context);
// read_tags, read_blocks, write_tag
void register_tag_commands(CommandTable& table, EngineContext& context);
// mask_write, read_write_registers, read_device_identification, diagnostics_echo, report_server_id,
// raw_request
void register_device_request_commands(CommandTable& table, EngineContext& context);
// scan_bus, stop_scan_bus
void register_bus_scan_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
