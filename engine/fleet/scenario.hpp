#pragma once

// A scenario: timed steps run against a running fleet, so that a test can replay the same stretch of
// plant behaviour. The file is {"steps": [...]}; each step gives "at" (milliseconds after the fleet is
// ready), "device", optionally "unit" (absent: every unit of the device) and exactly one action:
//   "setRegister": {"address", "value"}     a holding register's word
//   "setQuantity": {"quantity", "value"}    a quantity's value (by name or index), at once
//   "lock": {"quantity", "value"?}          holds a quantity (at `value` when given)
//   "unlock": {"quantity"}                  lets it go on from where it is
//   "addFault": {a fault rule}              appended to the device's rules, its timing counted from then
//   "clearFaults": true                     no rules any more
//   "stop": true / "start": true            the device answers nothing and stands still / again serves
// Everything is checked against the fleet before anything runs; issues are placed at the step's field.
//
// Thread safety: read_scenario on any thread; run_scenario hands its work to the fleet's loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/fleet/fault_rules.hpp"
#include "engine/fleet/fleet.hpp"
#include "engine/fleet/json_path.hpp"

namespace brimlet {

struct ScenarioStep {
  enum class Action : std::uint8_t { set_register, set_quantity, lock, unlock, add_fault, clear_faults, stop, start };
  std::chrono::milliseconds at{0};
  std::string device;
  std::optional<std::uint8_t> unit;
  Action action = Action::stop;
  std::uint16_t address = 0;     // set_register
  std::uint16_t word = 0;        // set_register
  std::size_t quantity = 0;      // set_quantity, lock, unlock
  std::optional<double> value;   // set_quantity, lock
  FaultRule fault;               // add_fault
  std::string text;              // what it does, as printed: "meter: lock Frequency at 60"
};

struct ScenarioRead {
  std::vector<ScenarioStep> steps;  // in the order they run (by "at", then as written)
  JsonIssues issues;
};

ScenarioRead read_scenario(const nlohmann::json& document, const FleetSpec& fleet);

// Runs the steps on the fleet's loop, each at `ready` + its "at"; `report` is called on the loop after
// each step with the step and how long after `ready` it ran. The run ends with the loop.
void run_scenario(Fleet& fleet, std::vector<ScenarioStep> steps, std::chrono::steady_clock::time_point ready,
                  std::function<void(const ScenarioStep&, std::chrono::milliseconds ran_at)> report);

}  // namespace brimlet
