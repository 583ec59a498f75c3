#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"
#include "engine/slave/slave_servers.hpp"

namespace brimlet {

// slave_start, slave_start_rtu, slave_start_rtu_virtual, slave_stop, slave_read_registers,
// slave_write_register, and the table commands (slave_table_commands.hpp).
// Every connection or line the slave serves is answered through `wrap` when it is given.
void register_slave_commands(CommandTable& table, EngineContext& context, ResponderWrap wrap = {});

}  // namespace brimlet
