#include "engine/sim/unit_sim.hpp"

#include "engine/sim/seeds.hpp"
#include "engine/slave/unit_arg.hpp"

namespace brimlet {

namespace {

// The interface keeps a lock shown by position until the user lifts it, across pauses, restarts and
// other templates, and sends profiles without lock flags; so a new profile keeps the locks of the
// current one, position by position, on top of its own.
std::shared_ptr<SimProfileSlot> profile_slot(SimDeviceProfile profile, const std::shared_ptr<SimProfileSlot>& current) {
  if (current) {
    std::lock_guard lock(current->mutex);
    for (std::size_t i = 0; i < profile.registers.size() && i < current->profile.registers.size(); ++i)
      profile.registers[i].locked = profile.registers[i].locked || current->locks->locked(i);
  }
  auto slot = std::make_shared<SimProfileSlot>();
  slot->locks = std::make_shared<SharedLocks>(profile);
  slot->profile = std::move(profile);
  return slot;
}

// The slave serves the tables, function codes and identification the template declares, beside its
// register store.
void shape_store(SlaveState& store, const SimDeviceProfile& profile) { store.reshape(SimModel(profile).shape().get()); }

}  // namespace

Result<UnitSim> unit_sim(SlaveSlot& slot, std::optional<std::uint8_t> unit) {
  const auto& state = slot.state;
  if (state.is_added(unit)) return UnitSim{&slot.unit_sims[*unit], state.units->find(*unit), *unit};
  if (unit && state.store && !state.store_for(unit)) return unit_not_served(*unit);
  return UnitSim{&slot.sim, state.store, state.own_id()};
}

void load_profile(SimSlot& sim, SlaveState& store, SimDeviceProfile profile) {
  stop_running(sim);
  auto loaded = profile_slot(std::move(profile), sim.profile);
  shape_store(store, loaded->profile);
  Simulation simulation(loaded->profile, loaded->locks);
  simulation.write_to_slave(store);
  sim.values = std::make_shared<SimValues>();
  sim.values->values = simulation.values();
  sim.profile = std::move(loaded);
}

void start_profile(SimSlot& sim, const SharedSlaveState& store, SimDeviceProfile profile,
                   const boost::asio::any_io_executor& executor, std::uint64_t interval_ms,
                   std::optional<std::uint64_t> seed, std::uint8_t seed_unit) {
  stop_running(sim);
  // The running simulation shares its lock flags with the slot's profile, so a lock set while it runs
  // takes effect at its next tick.
  sim.profile_id = profile.id;
  sim.tick_ms = interval_ms;
  std::optional<std::uint32_t> own_seed;
  if (seed) own_seed = unit_seeds(*seed, profile.id, seed_unit).simulation;
  auto started = profile_slot(std::move(profile), sim.profile);
  shape_store(*store, started->profile);
  auto running = start_simulation(executor, Simulation(started->profile, started->locks, own_seed), store,
                                  std::chrono::milliseconds(std::min<std::uint64_t>(interval_ms, 1ull << 40)));
  sim.running = std::move(running.running);
  sim.values = std::move(running.values);
  sim.profile = std::move(started);
}

}  // namespace brimlet
