#include "engine/fleet/scenario.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "engine/core/spawn.hpp"
#include "engine/fleet/fleet_schema.hpp"
#include "engine/sim/sim_model.hpp"

namespace brimlet {

namespace {

using nlohmann::json;
using Action = ScenarioStep::Action;

constexpr std::array<const char*, 8> kActions = {"setRegister", "setQuantity", "lock",  "unlock",
                                                 "addFault",    "clearFaults", "stop", "start"};
// A week: longer than any test run, short enough that the arithmetic never overflows.
constexpr std::int64_t kMaxAt = 604800000;

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

std::string number_text(double v) {
  auto text = json(v).dump();
  return text;
}

// Reads one step; issues go to `issues` under `at`.
std::optional<ScenarioStep> read_step(const json& j, const JsonPath& at, const FleetSpec& fleet, JsonIssues& issues) {
  if (!j.is_object()) {
    issues.push_back({at, "must be an object"});
    return std::nullopt;
  }
  ScenarioStep step;
  bool ok = true;
  auto need = [&](const char* key) -> const json* {
    if (j.contains(key)) return &j[key];
    issues.push_back({at / key, "is required"});
    ok = false;
    return nullptr;
  };

  if (const auto* when = need("at")) {
    if (!when->is_number_integer() || when->get<std::int64_t>() < 0 || when->get<std::int64_t>() > kMaxAt) {
      issues.push_back({at / "at", "must be a whole number of milliseconds from 0 to " + std::to_string(kMaxAt)});
      ok = false;
    } else {
      step.at = std::chrono::milliseconds(when->get<std::int64_t>());
    }
  }
  const DeviceSpec* device = nullptr;
  if (const auto* name = need("device")) {
    if (!name->is_string()) {
      issues.push_back({at / "device", "must be a device's name"});
      ok = false;
    } else {
      step.device = name->get<std::string>();
      auto it = std::find_if(fleet.devices.begin(), fleet.devices.end(),
                             [&](const DeviceSpec& d) { return d.name == step.device; });
      if (it == fleet.devices.end()) {
        issues.push_back({at / "device", "no device " + in_quotes(step.device) + " in the fleet"});
        ok = false;
      } else {
        device = &*it;
      }
    }
  }
  if (j.contains("unit")) {
    const auto& u = j["unit"];
    if (!u.is_number_unsigned() || u.get<std::uint64_t>() > 255) {
      issues.push_back({at / "unit", "must be a unit id, 0 to 255"});
      ok = false;
    } else if (device && std::find(device->units.begin(), device->units.end(), u.get<std::uint8_t>()) ==
                             device->units.end()) {
      issues.push_back({at / "unit", "device " + in_quotes(step.device) + " has no unit " + u.dump()});
      ok = false;
    } else {
      step.unit = u.get<std::uint8_t>();
    }
  }

  std::vector<std::size_t> actions;
  for (std::size_t k = 0; k < kActions.size(); ++k)
    if (j.contains(kActions[k])) actions.push_back(k);
  for (const auto& item : j.items()) {
    const std::string& key = item.key();  // a name of its own: lambdas cannot capture a structured binding
    const bool known = key == "at" || key == "device" || key == "unit" ||
                       std::any_of(kActions.begin(), kActions.end(), [&](const char* a) { return key == a; });
    if (!known) {
      issues.push_back({at / key, "is not a field of a step (its fields: at, device, unit and one action: "
                                  "setRegister, setQuantity, lock, unlock, addFault, clearFaults, stop, start)"});
      ok = false;
    }
  }
  if (actions.size() != 1) {
    issues.push_back({at, "needs exactly one action of setRegister, setQuantity, lock, unlock, addFault, "
                          "clearFaults, stop, start"});
    return std::nullopt;
  }
  if (device == nullptr) return std::nullopt;

  step.action = static_cast<Action>(actions.front());
  const char* key = kActions[actions.front()];
  const json& a = j[key];
  const JsonPath here = at / key;
  const auto& quantities = device->profile->registers;
  auto read_quantity = [&](const json& q) -> std::optional<std::size_t> {
    if (q.is_number_unsigned() && q.get<std::uint64_t>() < quantities.size()) return q.get<std::size_t>();
    if (q.is_string())
      for (std::size_t i = 0; i < quantities.size(); ++i)
        if (quantities[i].name == q.get<std::string>()) return i;
    issues.push_back({here / "quantity", "no quantity " + q.dump() + " in template " + in_quotes(device->profile->id)});
    return std::nullopt;
  };
  auto object_with = [&](std::initializer_list<const char*> required, std::initializer_list<const char*> optional) {
    if (!a.is_object()) {
      issues.push_back({here, "must be an object"});
      return false;
    }
    bool fine = true;
    for (const char* r : required)
      if (!a.contains(r)) {
        issues.push_back({here / r, "is required"});
        fine = false;
      }
    for (const auto& item : a.items()) {
      const std::string& k = item.key();
      bool known = std::any_of(required.begin(), required.end(), [&](const char* r) { return k == r; }) ||
                   std::any_of(optional.begin(), optional.end(), [&](const char* o) { return k == o; });
      if (!known) {
        issues.push_back({here / k, "is not a field of " + std::string(key)});
        fine = false;
      }
    }
    return fine;
  };
  auto number = [&](const char* field) -> std::optional<double> {
    if (!a[field].is_number()) {
      issues.push_back({here / field, "must be a number"});
      return std::nullopt;
    }
    return a[field].get<double>();
  };

  std::string who = step.device + (step.unit ? " unit " + std::to_string(*step.unit) : "");
  switch (step.action) {
    case Action::set_register: {
      if (!object_with({"address", "value"}, {})) return std::nullopt;
      const SimModel model(*device->profile);
      const auto& holding = model.shape()->table(device::Area::holding);
      if (!a["address"].is_number_unsigned() || a["address"].get<std::uint64_t>() > 65535 ||
          holding.find(a["address"].get<std::uint32_t>(), 1) >= holding.size()) {
        issues.push_back({here / "address", "must be one of the device's holding registers"});
        return std::nullopt;
      }
      if (!a["value"].is_number_unsigned() || a["value"].get<std::uint64_t>() > 65535) {
        issues.push_back({here / "value", "must be a register's word, 0 to 65535"});
        return std::nullopt;
      }
      step.address = a["address"].get<std::uint16_t>();
      step.word = a["value"].get<std::uint16_t>();
      step.text = who + ": set register " + std::to_string(step.address) + " = " + std::to_string(step.word);
      break;
    }
    case Action::set_quantity:
    case Action::lock:
    case Action::unlock: {
      const bool set = step.action == Action::set_quantity, unlock = step.action == Action::unlock;
      if (!object_with({"quantity"}, set ? std::initializer_list<const char*>{"value"}
                                         : unlock ? std::initializer_list<const char*>{}
                                                  : std::initializer_list<const char*>{"value"}))
        return std::nullopt;
      if (set && !a.contains("value")) {
        issues.push_back({here / "value", "is required"});
        return std::nullopt;
      }
      auto q = read_quantity(a["quantity"]);
      if (!q) return std::nullopt;
      step.quantity = *q;
      if (a.contains("value")) {
        step.value = number("value");
        if (!step.value) return std::nullopt;
      }
      const auto& name = quantities[*q].name;
      step.text = who + (set ? ": set " : unlock ? ": unlock " : ": lock ") + name +
                  (step.value ? (set ? " = " : " at ") + number_text(*step.value) : "");
      break;
    }
    case Action::add_fault: {
      const auto list = json::array({a});
      JsonIssues found = validate_fault_list(list);
      std::vector<FaultRule> rules;
      if (found.empty()) rules = read_fault_rules(list, fault_context(*device, fleet), found);
      if (!found.empty()) {
        for (const auto& issue : found) issues.push_back({here / issue.path.tail(1), issue.message});
        return std::nullopt;
      }
      step.fault = rules.front();
      json written = step.fault;
      step.text = who + ": add fault " + written.dump();
      break;
    }
    case Action::clear_faults:
    case Action::stop:
    case Action::start:
      if (a != true) {
        issues.push_back({here, "must be true"});
        return std::nullopt;
      }
      if (step.unit) {
        issues.push_back({at / "unit", std::string(key) + " concerns the whole device: leave \"unit\" out"});
        return std::nullopt;
      }
      step.text = who + (step.action == Action::clear_faults ? ": clear faults"
                         : step.action == Action::stop     ? ": stop"
                                                           : ": start");
      break;
  }
  if (!ok) return std::nullopt;
  return step;
}

void apply(FleetDevice& device, const ScenarioStep& step) {
  auto each_unit = [&](auto&& f) {
    for (auto& unit : device.units)
      if (!step.unit || unit.id() == *step.unit) f(unit);
  };
  switch (step.action) {
    case Action::set_register: each_unit([&](FleetUnit& u) { u.write_register(step.address, step.word); }); break;
    case Action::set_quantity: each_unit([&](FleetUnit& u) { u.set_value(step.quantity, *step.value); }); break;
    case Action::lock: each_unit([&](FleetUnit& u) { u.lock(step.quantity, true, step.value); }); break;
    case Action::unlock: each_unit([&](FleetUnit& u) { u.lock(step.quantity, false, std::nullopt); }); break;
    case Action::add_fault: {
      // The rules before keep their timing; only the new one counts from now.
      auto rules = device.faults;
      auto set_at = device.faults_set_at;
      auto matches = device.fault_matches;
      const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - set_at;
      auto added = step.fault;
      added.from_ms += since.count();
      rules.push_back(std::move(added));
      device.set_faults(std::move(rules));
      device.faults_set_at = set_at;
      std::copy(matches.begin(), matches.end(), device.fault_matches.begin());
      break;
    }
    case Action::clear_faults: device.set_faults({}); break;
    case Action::stop: device.stopped = true; break;
    case Action::start: device.stopped = false; break;
  }
}

boost::asio::awaitable<void> run(Fleet& fleet, std::vector<ScenarioStep> steps,
                                 std::chrono::steady_clock::time_point ready,
                                 std::function<void(const ScenarioStep&, std::chrono::milliseconds)> report) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (const auto& step : steps) {
    timer.expires_at(ready + step.at);
    co_await timer.async_wait(boost::asio::use_awaitable);
    if (auto* device = fleet.device(step.device)) apply(*device, step);
    report(step, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ready));
  }
}

}  // namespace

ScenarioRead read_scenario(const json& document, const FleetSpec& fleet) {
  ScenarioRead read;
  if (!document.is_object() || !document.contains("steps") || !document["steps"].is_array()) {
    read.issues.push_back({JsonPath{}, "must be an object with \"steps\": a list of timed steps"});
    return read;
  }
  for (const auto& [key, _] : document.items())
    if (key != "steps" && key != "$schema") read.issues.push_back({JsonPath{key}, "is not a known field (known fields: \"steps\")"});
  const auto& list = document["steps"];
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto step = read_step(list[i], JsonPath{"steps"} / i, fleet, read.issues);
    if (step) read.steps.push_back(std::move(*step));
  }
  if (!read.issues.empty()) {
    read.steps.clear();
    return read;
  }
  std::stable_sort(read.steps.begin(), read.steps.end(),
                   [](const ScenarioStep& a, const ScenarioStep& b) { return a.at < b.at; });
  return read;
}

void run_scenario(Fleet& fleet, std::vector<ScenarioStep> steps, std::chrono::steady_clock::time_point ready,
                  std::function<void(const ScenarioStep&, std::chrono::milliseconds)> report) {
  spawn_task(fleet.executor(), run(fleet, std::move(steps), ready, std::move(report)), "scenario");
}

}  // namespace brimlet
