#pragma once

// What `brimlet simulate` prints on standard output: a ready line per device, the wire's address, a
// closing ready line for the fleet, and status lines with the fault counters. Text for people, or
// (--json) one JSON object per line with an "event" key.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "engine/fleet/fleet.hpp"

namespace brimlet {

// "Ready: meter-1 (pm5560) on tcp 127.0.0.1:5020, units 1,2,3"
// {"event": "ready", "name": ..., "template": ..., "transport": ..., "address": ..., "units": [...], ...}
std::string ready_line(const ReadyDevice& device, bool json);

// "Fleet ready: 3 devices, 5 units, seed 42" / {"event": "fleet-ready", "devices": 3, "units": 5, "seed": 42}
std::string fleet_ready_line(const Fleet& fleet, bool json);

// "Brimlet UI: <url>" as `brimlet --headless` prints it / {"event": "listening", "url": ..., "token": ...}
std::string listening_line(const std::string& url, const std::string& token, bool json);

// One device of Fleet::status(): "Status: meter-1: 120 requests, 3 exception, 0 delay, ..." /
// {"event": <event>, "name": ..., "ticks": ..., "counters": {...}, "unitCounters": [...]}
std::string status_line(const nlohmann::json& device, const char* event, bool json);

}  // namespace brimlet
