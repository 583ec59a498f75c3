#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// slave_start, slave_start_rtu, slave_start_rtu_virtual, slave_stop, slave_read_registers,
// slave_write_register, and the table commands (slave_table_commands.hpp).
void register_slave_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
