#pragma once

// What list_connections and engine_state say about the master's connections.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "engine/app_state.hpp"

namespace brimlet {

// One object per connection, the default first: "name"; "transport" ("tcp", "rtu", "rtu_virtual") and
// "address" (ip:port, the serial port, "virtual PTY"), null while it has no client; "state": "connected",
// "connecting", "lost" (its transport failed; the next request opens it again) or "disconnected".
boost::asio::awaitable<nlohmann::json> describe_connections(const MasterConnections& connections);

}  // namespace brimlet
