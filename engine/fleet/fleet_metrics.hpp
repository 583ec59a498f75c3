#pragma once

// The fleet's counters in the Prometheus text exposition format (version 0.0.4), for GET /metrics.
//
// Thread safety: on the fleet's loop.

#include <string>

#include "engine/fleet/fleet.hpp"

namespace brimlet {

std::string prometheus_text(const Fleet& fleet);

}  // namespace brimlet
