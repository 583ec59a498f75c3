#include "engine/sim/sim_commands.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/sim/template_blocks.hpp"
#include "engine/sim/unit_commands.hpp"
#include "engine/sim/unit_sim.hpp"
#include "engine/slave/unit_arg.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

CommandResult no_result() { return nlohmann::json(nullptr); }

}  // namespace

void register_sim_commands(CommandTable& table, EngineContext& context, std::function<void(std::uint8_t)> removed) {
  auto slot = context.state.slave;
  auto executor = context.executor;
  register_unit_commands(table, context, std::move(removed));

  add_async(table, executor, "sim_load_profile", {{"profile"}, unit_param()},
            [slot](Args args) -> awaitable<CommandResult> {
              auto profile = args.get<SimDeviceProfile>("profile");
              const auto unit = unit_arg(args);
              auto guard = co_await slot->mutex.lock();
              auto target = unit_sim(*slot, unit);
              if (!target) co_return Failure{target.error()};
              stop_running(*target->sim);
              if (!target->store) co_return fail("Slave not running");
              load_profile(*target->sim, *target->store, std::move(profile));
              co_return no_result();
            });

  add_async(table, executor, "sim_start", {{"profile"}, {"intervalMs"}, optional_param("seed"), unit_param()},
            [slot, executor](Args args) -> awaitable<CommandResult> {
              auto profile = args.get<SimDeviceProfile>("profile");
              auto interval = args.get<std::uint64_t>("intervalMs");
              auto seed = args.get_or<std::optional<std::uint64_t>>("seed", std::nullopt);
              const auto unit = unit_arg(args);
              if (interval == 0)
                throw InvocationError("invalid argument `intervalMs`: the tick period must be at least 1 ms");
              auto guard = co_await slot->mutex.lock();
              auto target = unit_sim(*slot, unit);
              if (!target) co_return Failure{target.error()};
              if (!target->store) co_return fail("Slave not running");
              start_profile(*target->sim, target->store, std::move(profile), executor, interval, seed,
                            target->seed_unit);
              co_return no_result();
            });

  // The master's read blocks for a template's quantities; touches no state.
  add_async(table, executor, "template_read_blocks", {{"profile"}}, [](Args args) -> awaitable<CommandResult> {
    co_return template_read_blocks(args.get<SimDeviceProfile>("profile"));
  });

  add_async(table, executor, "sim_stop", {unit_param()}, [slot](Args args) -> awaitable<CommandResult> {
    const auto unit = unit_arg(args);
    auto guard = co_await slot->mutex.lock();
    auto target = unit_sim(*slot, unit);
    if (!target) co_return Failure{target.error()};
    stop_running(*target->sim);
    co_return no_result();
  });

  add_async(table, executor, "sim_read_values", {unit_param()}, [slot](Args args) -> awaitable<CommandResult> {
    const auto unit = unit_arg(args);
    auto guard = co_await slot->mutex.lock();
    auto target = unit_sim(*slot, unit);
    if (!target) co_return Failure{target.error()};
    if (!target->sim->values) co_return fail("No profile loaded");
    co_return nlohmann::json(target->sim->values->copy());
  });

  add_async(table, executor, "sim_lock_register", {{"registerIndex"}, {"locked"}, unit_param()},
            [slot](Args args) -> awaitable<CommandResult> {
              auto index = args.get<std::uint64_t>("registerIndex");
              auto locked = args.get<bool>("locked");
              const auto unit = unit_arg(args);
              auto guard = co_await slot->mutex.lock();
              auto target = unit_sim(*slot, unit);
              if (!target) co_return Failure{target.error()};
              auto profile = target->sim->profile;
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
