#pragma once

// Reloading the fleet file into a running fleet (SIGHUP): a device whose entry is unchanged in what it
// is and where it serves (template, transport, units, tick, seed) keeps running, its connections open;
// its fault rules are replaced by the file's and its values go back to the template's initial ones
// (every quantity free). Devices added, removed or changed in those fields need a restart: they are
// reported and left as they are.
//
// Thread safety: plan_reload on any thread (a running fleet's spec does not change); apply_reload on the
// fleet's loop.

#include <string>
#include <utility>
#include <vector>

#include "engine/fleet/fleet.hpp"

namespace brimlet {

struct ReloadPlan {
  std::vector<std::pair<std::string, std::vector<FaultRule>>> kept;  // device name, its new rules
  std::vector<std::string> lines;                                     // what changes, one line each
};

ReloadPlan plan_reload(const FleetSpec& running, const FleetSpec& fresh);
void apply_reload(Fleet& fleet, ReloadPlan& plan);

}  // namespace brimlet
