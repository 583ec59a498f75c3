#include "engine/fleet/fleet_commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/command_registration.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;
using nlohmann::json;

namespace {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string unit_list(const FleetDevice& device) {
  std::string out;
  for (const auto& u : device.units) out += (out.empty() ? "" : ", ") + std::to_string(u.id());
  return out;
}

// The device and unit an invocation names ("device", and "unit" unless the device has only one).
Result<FleetUnit*> find_unit(Fleet& fleet, const Args& args) {
  auto name = args.get<std::string>("device");
  auto* device = fleet.device(name);
  if (device == nullptr) return fail("No device " + in_quotes(name) + " in the fleet");
  auto id = args.get_or<std::optional<std::uint8_t>>("unit", std::nullopt);
  if (!id) {
    if (device->units.size() == 1) return &device->units.front();
    return fail("Device " + in_quotes(name) + " has units " + unit_list(*device) + ": name one as \"unit\"");
  }
  auto* unit = device->unit(*id);
  if (unit == nullptr)
    return fail("Device " + in_quotes(name) + " has no unit " + std::to_string(*id) +
                " (its units: " + unit_list(*device) + ")");
  return unit;
}

std::string range_text(std::uint32_t first, std::uint32_t count) {
  return std::to_string(first) + ".." + std::to_string(first + count - 1);
}

template <class T>
std::string blocks_text(const device::DataTable<T>& table) {
  std::string out;
  for (const auto& b : table.blocks())
    out += (out.empty() ? "" : ", ") + range_text(b.start, static_cast<std::uint32_t>(b.values.size()));
  return out.empty() ? "none" : out;
}

Failure outside(const FleetUnit& unit, device::Area area, std::uint32_t start, std::uint32_t count) {
  const auto& t = unit.tables();
  const auto held = area == device::Area::coil       ? blocks_text(t.coils)
                    : area == device::Area::discrete ? blocks_text(t.discrete_inputs)
                    : area == device::Area::input    ? blocks_text(t.input)
                                                     : blocks_text(t.holding);
  const std::string what = area == device::Area::coil       ? "coils"
                           : area == device::Area::discrete ? "discrete inputs"
                           : area == device::Area::input    ? "input registers"
                                                            : "holding registers";
  return fail(static_cast<char>(what[0] - 'a' + 'A') + what.substr(1) + " " + range_text(start, count) +
              " are not all " + what + " of device " + in_quotes(unit.device().spec->name) + " (it has " + held + ")");
}

// The values of `count` addresses of a table from `start` on, or nothing when one is not served.
template <class T>
std::optional<json> read_table(const device::DataTable<T>& table, std::uint16_t start, std::uint16_t count) {
  auto values = table.range(start, count);
  if (values.empty()) return std::nullopt;
  return json(std::vector<std::uint16_t>(values.begin(), values.end()));
}

// A quantity by its position in the template or by its name.
Result<std::size_t> find_quantity(const FleetUnit& unit, const json& which) {
  const auto& quantities = unit.device().spec->profile->registers;
  if (which.is_number_unsigned()) {
    auto index = which.get<std::uint64_t>();
    if (index >= quantities.size()) return fail("Register index " + std::to_string(index) + " out of range");
    return static_cast<std::size_t>(index);
  }
  if (which.is_string()) {
    for (std::size_t i = 0; i < quantities.size(); ++i)
      if (quantities[i].name == which.get<std::string>()) return i;
    return fail("No quantity " + in_quotes(which.get<std::string>()) + " in template " +
                in_quotes(unit.device().spec->profile->id));
  }
  throw InvocationError("invalid argument `quantity`: expected a quantity's index or name");
}

}  // namespace

void register_fleet_commands(CommandTable& table, Fleet& fleet, asio::any_io_executor checks) {
  // Every command runs on the fleet's loop, where its devices live.
  auto loop = fleet.executor();
  Fleet* f = &fleet;

  add_async(table, loop, "fleet_status", [f](Args) -> awaitable<CommandResult> { co_return f->status(); });

  add_async(table, loop, "fleet_read_registers", [f](Args args) -> awaitable<CommandResult> {
    auto start = args.get<std::uint16_t>("start");
    auto count = args.get<std::uint16_t>("count");
    auto area = args.get_or<std::string>("area", "holding");
    auto unit = find_unit(*f, args);
    if (!unit) co_return Failure{unit.error()};
    const auto& t = (*unit)->tables();
    std::optional<json> values;
    device::Area which = device::Area::holding;
    if (area == "holding") {
      values = read_table(t.holding, start, count);
    } else if (area == "input") {
      which = device::Area::input, values = read_table(t.input, start, count);
    } else if (area == "coil") {
      which = device::Area::coil, values = read_table(t.coils, start, count);
    } else if (area == "discrete") {
      which = device::Area::discrete, values = read_table(t.discrete_inputs, start, count);
    } else {
      throw InvocationError("invalid argument `area`: \"" + area + "\" is not one of holding, input, coil, discrete");
    }
    if (!values) co_return outside(**unit, which, start, std::max<std::uint32_t>(count, 1));
    co_return std::move(*values);
  });

  add_async(table, loop, "fleet_write_register", [f](Args args) -> awaitable<CommandResult> {
    auto address = args.get<std::uint16_t>("address");
    auto value = args.get<std::uint16_t>("value");
    auto unit = find_unit(*f, args);
    if (!unit) co_return Failure{unit.error()};
    if (!(*unit)->write_register(address, value)) co_return outside(**unit, device::Area::holding, address, 1);
    co_return json(nullptr);
  });

  add_async(table, loop, "fleet_read_values", [f](Args args) -> awaitable<CommandResult> {
    auto unit = find_unit(*f, args);
    if (!unit) co_return Failure{unit.error()};
    const auto& quantities = (*unit)->device().spec->profile->registers;
    json out = json::array();
    for (std::size_t i = 0; i < quantities.size(); ++i)
      out.push_back({{"name", quantities[i].name},
                     {"unit", quantities[i].unit},
                     {"value", (*unit)->values()[i]},
                     {"locked", (*unit)->locked(i)}});
    co_return out;
  });

  add_async(table, loop, "fleet_lock", [f](Args args) -> awaitable<CommandResult> {
    if (!args.raw().contains("quantity")) throw InvocationError("missing argument `quantity`");
    auto locked = args.get<bool>("locked");
    auto value = args.get_or<std::optional<double>>("value", std::nullopt);
    auto unit = find_unit(*f, args);
    if (!unit) co_return Failure{unit.error()};
    auto quantity = find_quantity(**unit, args.raw()["quantity"]);
    if (!quantity) co_return Failure{quantity.error()};
    (*unit)->lock(*quantity, locked, value);
    co_return json(nullptr);
  });

  add_async(table, checks, "fleet_set_faults", [f, loop](Args args) -> awaitable<CommandResult> {
    auto name = args.get<std::string>("device");
    if (!args.raw().contains("faults")) throw InvocationError("missing argument `faults`");
    auto find = [f, name]() -> awaitable<const DeviceSpec*> {
      const auto* device = f->device(name);
      co_return device == nullptr ? nullptr : device->spec;
    };
    const DeviceSpec* spec = co_await asio::co_spawn(loop, std::move(find), asio::use_awaitable);
    if (spec == nullptr) co_return fail("No device " + in_quotes(name) + " in the fleet");

    // Checked here, off the loop; the fleet's spec does not change once it runs.
    JsonIssues issues;
    auto rules = read_device_faults(args.raw()["faults"], f->spec(), *spec, issues);
    if (!issues.empty()) {
      std::string text;
      for (const auto& issue : issues) {
        if (!text.empty()) text += "; ";
        text += format_issue("fleet_set_faults", {0, name, JsonPath{"faults"} / issue.path, issue.message});
      }
      if (issues.left_out() > 0) text += "; " + more_issues_text(issues.left_out());
      co_return fail(text);
    }

    auto swap = [f, name, rules = std::move(rules)]() mutable -> awaitable<void> {
      auto* device = f->device(name);
      device->faults = std::move(rules);
      ++device->fault_generation;
      co_return;
    };
    co_await asio::co_spawn(loop, std::move(swap), asio::use_awaitable);
    co_return json(nullptr);
  });
}

}  // namespace brimlet
