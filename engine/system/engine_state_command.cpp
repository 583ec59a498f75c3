#include "engine/system/engine_state_command.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/master/connection_list.hpp"
#include "engine/sim/unit_commands.hpp"

namespace brimlet {

using boost::asio::awaitable;

void register_engine_state_command(CommandTable& table, EngineContext& context) {
  AppState& state = context.state;
  add_async(table, context.executor, "engine_state", Params{}, [&state](Args) -> awaitable<CommandResult> {
    auto master_setup = state.master.default_connection().description->get();
    nlohmann::json master = {{"connected", !master_setup.is_null()},
                             {"transport", master_setup.is_null() ? nullptr : master_setup.at("transport")},
                             {"config", master_setup.is_null() ? nullptr : master_setup.at("config")}};

    auto connections = co_await describe_connections(state.master);

    auto& slot = *state.slave;
    auto guard = co_await slot.mutex.lock();
    auto slave_setup = slot.description.get();
    nlohmann::json slave = {{"running", slot.state.store != nullptr}};
    if (slot.state.store && slave_setup.is_object()) slave.update(slave_setup);
    else slave["transport"] = nullptr;
    // The masters connected to a TCP slave; null on a serial line or with no slave.
    slave["clients"] = slot.state.clients ? nlohmann::json(slot.state.clients->value()) : nlohmann::json(nullptr);
    // The unit ids behind the port (a gateway lists each with its simulation); null with no slave.
    slave["units"] = slot.state.store ? describe_units(slot) : nlohmann::json(nullptr);

    const auto& sim = slot.sim;
    bool simulating = sim.running && sim.running->load();
    nlohmann::json simulation = {{"running", simulating},
                                 {"profileId", simulating ? nlohmann::json(sim.profile_id) : nullptr},
                                 {"tickMs", simulating ? nlohmann::json(sim.tick_ms) : nullptr}};
    co_return nlohmann::json{{"master", std::move(master)},
                             {"connections", std::move(connections)},
                             {"slave", std::move(slave)},
                             {"simulation", std::move(simulation)}};
  });
}

}  // namespace brimlet
