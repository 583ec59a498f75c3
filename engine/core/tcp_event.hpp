#pragma once

// Connection events ("tcp-event"): connection progress of the master and bus-scan summaries.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/event_bus.hpp"

namespace brimlet {

struct TcpEvent {
  std::uint64_t timestamp = 0;
  std::string event_type;
  std::string detail;
  std::string connection;  // the master connection it concerns
};

// The JSON object of the event, its keys in the order timestamp, event_type, detail, connection.
std::string to_json_text(const TcpEvent& e);

// Stamps the event now and emits it at once, on the caller's task; a failed emission is ignored.
void emit_tcp(EventBus& events, std::string_view connection, std::string_view event_type, std::string_view detail);

}  // namespace brimlet
