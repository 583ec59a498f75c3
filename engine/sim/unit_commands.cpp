#include "engine/sim/unit_commands.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/device/request_record.hpp"
#include "engine/sim/unit_sim.hpp"
#include "engine/slave/unit_arg.hpp"

namespace brimlet {

using boost::asio::awaitable;

namespace {

Failure not_running() { return fail("Slave not running"); }

nlohmann::json unit_json(const nlohmann::json& unit, bool own, const SimSlot& sim) {
  const bool running = sim.running && sim.running->load();
  nlohmann::json profile_id = nullptr;
  if (sim.profile) {
    std::lock_guard lock(sim.profile->mutex);
    profile_id = sim.profile->profile.id;
  }
  return {{"unit", unit}, {"own", own}, {"profileId", std::move(profile_id)}, {"running", running}};
}

const SimSlot kNoSimulation;

}  // namespace

nlohmann::json describe_units(const SlaveSlot& slot) {
  const auto& state = slot.state;
  auto units = nlohmann::json::array();
  if (!state.units->listed()) {
    units.push_back(unit_json(state.own_unit ? nlohmann::json(*state.own_unit) : nlohmann::json(nullptr), true, slot.sim));
    return units;
  }
  for (auto id : state.units->ids()) {
    const bool own = id == state.own_id();
    const auto added = slot.unit_sims.find(id);
    units.push_back(unit_json(id, own, own ? slot.sim : added != slot.unit_sims.end() ? added->second : kNoSimulation));
  }
  return units;
}

void register_unit_commands(CommandTable& table, EngineContext& context, std::function<void(std::uint8_t)> changed) {
  auto slot = context.state.slave;
  auto executor = context.executor;

  add_async(table, executor, "slave_add_unit",
            {{"unit"}, {"profile"}, optional_param("intervalMs"), optional_param("seed")},
            [slot, executor, changed](Args args) -> awaitable<CommandResult> {
              const auto unit = required_unit_arg(args);
              auto profile = args.get<SimDeviceProfile>("profile");
              auto interval = args.get_or<std::optional<std::uint64_t>>("intervalMs", std::nullopt);
              auto seed = args.get_or<std::optional<std::uint64_t>>("seed", std::nullopt);
              if (interval && *interval == 0)
                throw InvocationError("invalid argument `intervalMs`: the tick period must be at least 1 ms");
              auto guard = co_await slot->mutex.lock();
              auto& state = slot->state;
              if (!state.store) co_return not_running();
              const auto own = state.own_id();
              if (unit == own) co_return fail("Unit " + std::to_string(unit) + " is the slave's own unit");
              if (state.units->find(unit)) co_return fail("Unit " + std::to_string(unit) + " is served already");

              // Its register store is as long as the slave's, or longer when its template's holding
              // registers reach further.
              const auto reach = holding_end(*SimModel(profile).shape());
              const auto length = std::min<std::size_t>(std::max<std::size_t>(state.store->length(), reach),
                                                        std::numeric_limits<std::uint16_t>::max());
              auto store = std::make_shared<SlaveState>(static_cast<std::uint16_t>(length));
              auto& sim = slot->unit_sims[unit];
              load_profile(sim, *store, profile);
              if (interval) start_profile(sim, store, std::move(profile), executor, *interval, seed, unit);
              if (!state.units->listed()) state.units->add(own, state.store);
              state.units->add(unit, std::move(store));
              if (changed) changed(unit);
              co_return nlohmann::json(nullptr);
            });

  add_async(table, executor, "slave_remove_unit", {{"unit"}},
            [slot, changed](Args args) -> awaitable<CommandResult> {
              const auto unit = required_unit_arg(args);
              auto guard = co_await slot->mutex.lock();
              auto& state = slot->state;
              if (!state.store) co_return not_running();
              if (unit == state.own_id() && state.units->listed())
                co_return fail("Unit " + std::to_string(unit) + " is the slave's own unit");
              if (!state.is_added(unit)) co_return unit_not_served(unit);
              if (auto sim = slot->unit_sims.find(unit); sim != slot->unit_sims.end()) {
                stop_running(sim->second);
                slot->unit_sims.erase(sim);
              }
              state.units->remove(unit, state.own_id());
              if (changed) changed(unit);
              co_return nlohmann::json(nullptr);
            });

  add_async(table, executor, "slave_units", Params{}, [slot](Args) -> awaitable<CommandResult> {
    auto guard = co_await slot->mutex.lock();
    if (!slot->state.store) co_return not_running();
    co_return nlohmann::json{{"units", describe_units(*slot)}};
  });
}

}  // namespace brimlet
