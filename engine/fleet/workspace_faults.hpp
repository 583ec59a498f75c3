#pragma once

// The fault rules of `brimlet simulate` in the slave workspace: set, changed and removed while the slave
// serves, counted as the fleet counts them. They wrap the responder of every connection or line the
// slave serves: the rules decide first, then the slave's own service answers unless a fault answers in
// its place (an exception, no answer, a closed connection), and the answer's bytes are delayed,
// corrupted or split as the rules say.
//
// Thread safety: set() and report() from any thread; the responders wrap() makes run on the slave's
// loop. One mutex guards the rules, their counters and the generator, held for a decision only.

#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "engine/core/command_table.hpp"
#include "engine/engine_context.hpp"
#include "engine/fleet/fault_rules.hpp"
#include "modbus/server.hpp"

namespace brimlet {

class WorkspaceFaults {
 public:
  WorkspaceFaults();

  // Replaces the rules of the requests to added unit `unit`, or without one those of every other
  // request (none: every request is answered as the slave answers it); counters and the rules' timing
  // start again.
  void set(std::optional<std::uint8_t> unit, std::vector<FaultRule> rules);
  void set(std::vector<FaultRule> rules) { set(std::nullopt, std::move(rules)); }
  // Drops the rules of `unit`: its requests follow the slave's own rules again.
  void forget(std::uint8_t unit);

  // {"faults": [rules as a fleet file writes them], "counters": {"requests", "exception", ...}}: of
  // added unit `unit`, or of the slave's own rules.
  nlohmann::json report(std::optional<std::uint8_t> unit = std::nullopt) const;

  // The responder of one connection or line: `inner`, with the rules deciding first. `split_pause`:
  // the pause a split answer gets without its own.
  modbus::Responder wrap(modbus::Responder inner, std::chrono::microseconds split_pause) const;

  // The rules, their counters and the generator, shared with the responders.
  struct Shared;
  // The slave's own rules and each added unit's.
  struct Registry;

 private:
  std::shared_ptr<Registry> registry_;
};

// slave_set_faults ({"faults": [...], "unit"?}, the fleet file's fault rules) and slave_faults ({"unit"?}).
// With a "unit" that is one of the units added behind the slave's port, that unit's own rules.
void register_workspace_fault_commands(CommandTable& table, EngineContext& context,
                                       std::shared_ptr<WorkspaceFaults> faults);

}  // namespace brimlet
