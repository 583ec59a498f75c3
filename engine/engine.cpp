#include "engine/engine.hpp"

#include "engine/discovery/discovery_commands.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/sim/sim_commands.hpp"
#include "engine/slave/slave_commands.hpp"
#include "engine/system/system_commands.hpp"

namespace brimlet {

Engine::Engine(boost::asio::any_io_executor executor, EventBus& events)
    : context_{std::move(executor), events, state_} {}

void Engine::register_commands(CommandTable& table) {
  register_connection_commands(table, context_);
  register_tag_commands(table, context_);
  register_bus_scan_commands(table, context_);
  register_slave_commands(table, context_);
  register_sim_commands(table, context_);
  register_system_commands(table, context_);
  register_discovery_commands(table, context_);
}

}  // namespace brimlet
