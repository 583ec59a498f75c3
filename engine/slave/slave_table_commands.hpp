#pragma once

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

// slave_read_table, slave_write_table and slave_identification: the slave's four tables and its
// identification objects as the template made them.
void register_slave_table_commands(CommandTable& table, EngineContext& context);

}  // namespace brimlet
