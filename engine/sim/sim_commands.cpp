#include "engine/sim/sim_commands.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/sim/seeds.hpp"
#include "engine/sim/sim_task.hpp"
#include "engine/sim/template_blocks.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;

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

// A seeded simulation draws what `brimlet simulate --template ID --unit U --seed S` draws for its device:
// named by the template's id, with the slave's unit id (1 when the slave answers every unit).
std::uint8_t seeded_unit(const nlohmann::json& slave) {
  const auto unit = slave.is_object() ? slave.value("unitId", nlohmann::json()) : nlohmann::json();
  return unit.is_number_unsigned() ? unit.get<std::uint8_t>() : 1;
}

// The slave serves the tables, function codes and identification the template declares, beside its
// register store.
void shape_store(SlaveState& store, const SimDeviceProfile& profile) {
  const SimModel model(profile);
  store.reshape([&model](device::Device& device) { model.shape(device); });
}

CommandResult no_result() { return nlohmann::json(nullptr); }

}  // namespace

void register_sim_commands(CommandTable& table, EngineContext& context) {
  auto slot = context.state.slave;
  auto executor = context.executor;

  add_async(table, executor, "sim_load_profile", {{"profile"}}, [slot](Args args) -> awaitable<CommandResult> {
    auto profile = args.get<SimDeviceProfile>("profile");
    auto guard = co_await slot->mutex.lock();
    auto& state = slot->state;
    stop_running(slot->sim);
    if (!state.store) co_return fail("Slave not running");
    auto loaded = profile_slot(std::move(profile), slot->sim.profile);
    shape_store(*state.store, loaded->profile);
    Simulation simulation(loaded->profile, loaded->locks);
    simulation.write_to_slave(*state.store);
    slot->sim.values = std::make_shared<SimValues>();
    slot->sim.values->values = simulation.values();
    slot->sim.profile = std::move(loaded);
    co_return no_result();
  });

  add_async(table, executor, "sim_start", {{"profile"}, {"intervalMs"}, optional_param("seed")},
            [slot, executor](Args args) -> awaitable<CommandResult> {
    auto profile = args.get<SimDeviceProfile>("profile");
    auto interval = args.get<std::uint64_t>("intervalMs");
    auto seed = args.get_or<std::optional<std::uint64_t>>("seed", std::nullopt);
    if (interval == 0) throw InvocationError("invalid argument `intervalMs`: the tick period must be at least 1 ms");
    auto guard = co_await slot->mutex.lock();
    auto& state = slot->state;
    if (!state.store) co_return fail("Slave not running");
    stop_running(slot->sim);
    // The running simulation shares its lock flags with the slot's profile, so a lock set while it
    // runs takes effect at its next tick.
    slot->sim.profile_id = profile.id;
    slot->sim.tick_ms = interval;
    std::optional<std::uint32_t> own_seed;
    if (seed) own_seed = unit_seeds(*seed, profile.id, seeded_unit(slot->description.get())).simulation;
    auto started = profile_slot(std::move(profile), slot->sim.profile);
    shape_store(*state.store, started->profile);
    auto running = start_simulation(executor, Simulation(started->profile, started->locks, own_seed), state.store,
                                    std::chrono::milliseconds(std::min<std::uint64_t>(interval, 1ull << 40)));
    slot->sim.running = std::move(running.running);
    slot->sim.values = std::move(running.values);
    slot->sim.profile = std::move(started);
    co_return no_result();
  });

  // The master's read blocks for a template's quantities; touches no state.
  add_async(table, executor, "template_read_blocks", {{"profile"}}, [](Args args) -> awaitable<CommandResult> {
    co_return template_read_blocks(args.get<SimDeviceProfile>("profile"));
  });

  add_async(table, executor, "sim_stop", Params{}, [slot](Args) -> awaitable<CommandResult> {
    auto guard = co_await slot->mutex.lock();
    stop_running(slot->sim);
    co_return no_result();
  });

  add_async(table, executor, "sim_read_values", Params{}, [slot](Args) -> awaitable<CommandResult> {
    auto guard = co_await slot->mutex.lock();
    if (!slot->sim.values) co_return fail("No profile loaded");
    co_return nlohmann::json(slot->sim.values->copy());
  });

  add_async(table, executor, "sim_lock_register", {{"registerIndex"}, {"locked"}}, [slot](Args args) -> awaitable<CommandResult> {
    auto index = args.get<std::uint64_t>("registerIndex");
    auto locked = args.get<bool>("locked");
    auto guard = co_await slot->mutex.lock();
    auto profile = slot->sim.profile;
    if (!profile) co_return fail("No profile loaded");
    std::lock_guard lock(profile->mutex);
    if (index >= profile->profile.registers.size())
      co_return fail("Register index " + std::to_string(index) + " out of range");
    profile->profile.registers[index].locked = locked;
    profile->locks->set(index, locked);
    co_return no_result();
  });
}

}  // namespace brimlet
