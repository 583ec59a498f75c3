#include "engine/engine.hpp"

#include "engine/capture/capture_commands.hpp"
#include "engine/core/command_registration.hpp"
#include "engine/discovery/discovery_commands.hpp"
#include "engine/fleet/workspace_faults.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"
#include "engine/monitor/monitor_commands.hpp"
#include "engine/sim/sim_commands.hpp"
#include "engine/slave/slave_commands.hpp"
#include "engine/system/engine_state_command.hpp"
#include "engine/system/system_commands.hpp"

namespace brimlet {

Engine::Engine(boost::asio::any_io_executor executor, EventBus& events)
    : context_{std::move(executor), events, state_} {}

void Engine::register_commands(CommandTable& table) {
  register_connection_commands(table, context_);
  register_tag_commands(table, context_);
  register_device_request_commands(table, context_);
  register_bus_scan_commands(table, context_);
  // The slave workspace's fault rules answer before its service, on every connection or line.
  auto faults = std::make_shared<WorkspaceFaults>();
  register_workspace_fault_commands(table, context_, faults);
  register_slave_commands(table, context_, [faults](modbus::Responder responder, unsigned baud) {
    return faults->wrap(std::move(responder), default_split_pause(baud));
  });
  // A unit added behind the slave's port starts without rules of its own, and a removed one keeps none.
  register_sim_commands(table, context_, [faults](std::uint8_t unit) { faults->forget(unit); });
  register_system_commands(table, context_);
  register_discovery_commands(table, context_);
  register_monitor_commands(table, context_);
  register_capture_commands(table, context_);
  register_engine_state_command(table, context_);
  add_list_commands(table);
}

void Engine::register_simulator_commands(CommandTable& table) {
  register_slave_commands(table, context_);
  register_sim_commands(table, context_);
  register_capture_commands(table, context_);
}

}  // namespace brimlet

namespace brimlet {

boost::asio::awaitable<void> Engine::close() {
  for (const auto& connection : state_.master.all()) {
    state_.master.remove(connection);
    co_await disconnect_connection(*connection);
  }

  auto& slot = *state_.slave;
  auto guard = co_await slot.mutex.lock();
  auto& slave = slot.state;
  stop_simulations(slot);
  slot.sim = SimSlot{};
  slave.stop_tx.reset();
  slave.store.reset();
  slave.units.reset();
  slave.virtual_fd.reset();
  slave.virtual_path.reset();
  slave.runtime.stop();
}

}  // namespace brimlet
