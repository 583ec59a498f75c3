#include "engine/slave/slave_table_commands.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/slave/unit_arg.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

device::Area area_arg(const Args& args) {
  auto name = args.get<std::string>("area");
  auto area = device::area_named(name);
  if (!area) throw InvocationError("invalid argument `area`: \"" + name + "\" is not coil, discrete, holding or input");
  return *area;
}

nlohmann::json blocks_json(const device::ConstDataTable& table) {
  auto blocks = nlohmann::json::array();
  for (const auto& block : table.blocks()) {
    auto values = table.values(block);
    blocks.push_back({{"start", block.start}, {"values", std::vector<std::uint16_t>(values.begin(), values.end())}});
  }
  return blocks;
}

// Writes `value` at `address` of the table; the reason when it cannot.
std::optional<std::string> write_one(const device::DataTable& table, std::uint32_t address, std::uint32_t value,
                                     std::uint32_t largest) {
  if (value > largest) return std::to_string(value) + " is out of range (0 to " + std::to_string(largest) + ")";
  auto cell = table.range(address, 1);
  if (cell.empty()) return "Address " + std::to_string(address) + " is not served";
  cell[0] = static_cast<std::uint16_t>(value);
  return std::nullopt;
}

Failure not_running() { return fail("Slave not running"); }

}  // namespace

void register_slave_table_commands(CommandTable& table, EngineContext& context) {
  auto slot = context.state.slave;
  auto pool = context.executor;

  // {"blocks": [{"start": address, "values": [...]}, ...]}, in address order; bits as 0 and 1.
  add_async(table, pool, "slave_read_table", {{"area"}, unit_param()}, [slot](Args args) -> awaitable<CommandResult> {
    const auto area = area_arg(args);
    const auto unit = unit_arg(args);
    auto guard = co_await slot->mutex.lock();
    if (!slot->state.store) co_return not_running();
    auto store = slot->state.store_for(unit);
    if (!store) co_return unit_not_served(*unit);
    co_return store->with_device([area](const device::Device& device) {
      return nlohmann::json{{"blocks", blocks_json(device.table(area))}};
    });
  });

  // One value of any table, as the user edits it: 0 or 1 for a bit, 0 to 65535 for a register.
  add_async(table, pool, "slave_write_table", {{"area"}, {"address"}, {"value"}, unit_param()},
            [slot](Args args) -> awaitable<CommandResult> {
    const auto area = area_arg(args);
    const auto address = args.get<std::uint16_t>("address");
    const auto value = args.get<std::uint32_t>("value");
    const auto unit = unit_arg(args);
    auto guard = co_await slot->mutex.lock();
    if (!slot->state.store) co_return not_running();
    auto store = slot->state.store_for(unit);
    if (!store) co_return unit_not_served(*unit);
    auto refused = store->with_device([&](device::Device& device) {
      const bool bit = area == device::Area::coil || area == device::Area::discrete;
      return write_one(device.table(area), address, value, bit ? 1 : 65535);
    });
    if (refused) co_return fail(*refused);
    co_return nullptr;
  });

  // {"conformity": level, "objects": [{"id": n, "value": text}, ...]}, or null when function 43 is not
  // served (no template, or one that declares nothing more).
  add_async(table, pool, "slave_identification", {unit_param()}, [slot](Args args) -> awaitable<CommandResult> {
    const auto unit = unit_arg(args);
    auto guard = co_await slot->mutex.lock();
    if (!slot->state.store) co_return not_running();
    auto store = slot->state.store_for(unit);
    if (!store) co_return unit_not_served(*unit);
    co_return store->with_device([](const device::Device& device) {
      const auto* identification = device.identification();
      if (!identification || !device.functions().has(43)) return nlohmann::json(nullptr);
      auto objects = nlohmann::json::array();
      for (const auto& [id, value] : identification->objects()) objects.push_back({{"id", id}, {"value", value}});
      return nlohmann::json{{"conformity", identification->conformity()}, {"objects", std::move(objects)}};
    });
  });
}

}  // namespace brimlet
