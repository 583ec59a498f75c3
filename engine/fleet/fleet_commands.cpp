#include "engine/fleet/fleet_commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/command_registration.hpp"
#include "engine/fleet/fleet_schema.hpp"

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

std::string blocks_text(const device::ConstDataTable& table) {
  std::string out;
  for (const auto& b : table.blocks()) out += (out.empty() ? "" : ", ") + range_text(b.start, b.count);
  return out.empty() ? "none" : out;
}

Failure outside(const FleetUnit& unit, device::Area area, std::uint32_t start, std::uint32_t count) {
  const auto& t = unit.tables();
  const auto held = blocks_text(t.table(area));
  const std::string what = area == device::Area::coil       ? "coils"
                           : area == device::Area::discrete ? "discrete inputs"
                           : area == device::Area::input    ? "input registers"
                                                            : "holding registers";
  return fail(static_cast<char>(what[0] - 'a' + 'A') + what.substr(1) + " " + range_text(start, count) +
              " are not all " + what + " of device " + in_quotes(unit.device().spec->name) + " (it has " + held + ")");
}

// The values of `count` addresses of a table from `start` on, or nothing when one is not served.
std::optional<json> read_table(const device::ConstDataTable& table, std::uint16_t start, std::uint16_t count) {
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

  add_async(table, loop, "fleet_status", Params{}, [f](Args) -> awaitable<CommandResult> { co_return f->status(); });

  // The newest requests a device received (of one unit when named), oldest first, as the request log
  // writes them.
  add_async(table, loop, "fleet_requests", {{"device"}, optional_param("unit"), optional_param("last")}, [f](Args args) -> awaitable<CommandResult> {
    auto name = args.get<std::string>("device");
    auto unit = args.get_or<std::optional<std::uint8_t>>("unit", std::nullopt);
    auto last = args.get_or<std::uint32_t>("last", kKeptRequests);
    auto* device = f->device(name);
    if (device == nullptr) co_return fail("No device " + in_quotes(name) + " in the fleet");
    if (unit && device->unit(*unit) == nullptr)
      co_return fail("Device " + in_quotes(name) + " has no unit " + std::to_string(*unit) +
                     " (its units: " + unit_list(*device) + ")");
    const auto end = holding_end(device->units.front().tables());
    std::string text = "[";
    for (const auto& entry : device->requests.newest(last, unit)) {
      if (text.size() > 1) text += ',';
      append_json(text, entry, name, request_message(entry, end));
    }
    text += ']';
    co_return json::parse(text);
  });

  add_async(table, loop, "fleet_read_registers",
            {{"device"}, optional_param("unit"), {"start"}, {"count"}, optional_param("area")}, [f](Args args) -> awaitable<CommandResult> {
    auto start = args.get<std::uint16_t>("start");
    auto count = args.get<std::uint16_t>("count");
    auto area = args.get_or<std::string>("area", "holding");
    auto unit = find_unit(*f, args);
    if (!unit) co_return Failure{unit.error()};
    const auto& t = (*unit)->tables();
    std::optional<json> values;
    device::Area which = device::Area::holding;
    if (area == "holding") {
      values = read_table(t.holding(), start, count);
    } else if (area == "input") {
      which = device::Area::input, values = read_table(t.input(), start, count);
    } else if (area == "coil") {
      which = device::Area::coil, values = read_table(t.coils(), start, count);
    } else if (area == "discrete") {
      which = device::Area::discrete, values = read_table(t.discrete_inputs(), start, count);
    } else {
      throw InvocationError("invalid argument `area`: \"" + area + "\" is not one of holding, input, coil, discrete");
    }
    if (!values) co_return outside(**unit, which, start, std::max<std::uint32_t>(count, 1));
    co_return std::move(*values);
  });

  add_async(table, loop, "fleet_write_register", {{"device"}, optional_param("unit"), {"address"}, {"value"}},
            [f](Args args) -> awaitable<CommandResult> {
    auto address = args.get<std::uint16_t>("address");
    auto value = args.get<std::uint16_t>("value");
    auto unit = find_unit(*f, args);
    if (!unit) co_return Failure{unit.error()};
    if (!(*unit)->write_register(address, value)) co_return outside(**unit, device::Area::holding, address, 1);
    co_return json(nullptr);
  });

  add_async(table, loop, "fleet_read_values", {{"device"}, optional_param("unit")}, [f](Args args) -> awaitable<CommandResult> {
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

  add_async(table, loop, "fleet_lock",
            {{"device"}, optional_param("unit"), {"quantity"}, {"locked"}, optional_param("value")}, [f](Args args) -> awaitable<CommandResult> {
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

  // The same rules for one device ("device"), several ("devices") or all ("all": true), in one swap: checked
  // for every device first, off the loop; nothing changes unless all of them take the rules.
  add_async(table, checks, "fleet_set_faults",
            {{"faults"}, optional_param("device"), optional_param("devices"), optional_param("all")},
            [f, loop](Args args) -> awaitable<CommandResult> {
    const auto& raw = args.raw();
    if (!raw.contains("faults")) throw InvocationError("missing argument `faults`");
    const int given = int{raw.contains("device")} + int{raw.contains("devices")} + int{raw.contains("all")};
    if (given != 1) throw InvocationError("give exactly one of `device`, `devices` and `all`");
    std::vector<std::string> names;
    if (raw.contains("device")) names.push_back(*args.given<std::string>("device"));
    if (raw.contains("devices")) names = *args.given<std::vector<std::string>>("devices");
    if (raw.contains("all") && !*args.given<bool>("all")) throw InvocationError("`all` must be true when given");

    // The fleet file's devices do not change once the fleet runs: they are read here, off the loop.
    std::vector<const DeviceSpec*> specs;
    const auto& fleet_spec = f->spec();
    if (names.empty() && raw.contains("all")) {
      for (const auto& d : fleet_spec.devices) specs.push_back(&d);
    } else {
      for (const auto& name : names) {
        auto it = std::find_if(fleet_spec.devices.begin(), fleet_spec.devices.end(),
                               [&](const DeviceSpec& d) { return d.name == name; });
        if (it == fleet_spec.devices.end()) co_return fail("No device " + in_quotes(name) + " in the fleet");
        specs.push_back(&*it);
      }
    }

    JsonIssues schema_issues = validate_fault_list(raw["faults"]);
    CappedIssues<FleetIssue> issues;
    std::vector<std::vector<FaultRule>> rules;
    if (schema_issues.empty()) {
      for (const auto* spec : specs) {
        JsonIssues found;
        rules.push_back(read_fault_rules(raw["faults"], fault_context(*spec, fleet_spec), found));
        for (const auto& issue : found) issues.push_back({0, spec->name, JsonPath{"faults"} / issue.path, issue.message});
        issues.add_left_out(found.left_out());
      }
    } else {
      // The same for every device: named when there is one.
      const bool one = specs.size() == 1;
      for (const auto& issue : schema_issues)
        issues.push_back({one ? std::optional<std::size_t>(0) : std::nullopt, one ? specs.front()->name : std::string(),
                          JsonPath{"faults"} / issue.path, issue.message});
      issues.add_left_out(schema_issues.left_out());
    }
    if (!issues.empty()) {
      std::string text;
      for (const auto& issue : issues) {
        if (!text.empty()) text += "; ";
        text += format_issue("fleet_set_faults", issue);
      }
      if (issues.left_out() > 0) text += "; " + more_issues_text(issues.left_out());
      co_return fail(text);
    }

    auto swap = [f, specs = std::move(specs), rules = std::move(rules)]() mutable -> awaitable<void> {
      for (std::size_t i = 0; i < specs.size(); ++i) f->device(specs[i]->name)->set_faults(std::move(rules[i]));
      co_return;
    };
    co_await asio::co_spawn(loop, std::move(swap), asio::use_awaitable);
    co_return json(nullptr);
  });
}

}  // namespace brimlet
