#include "engine/core/tcp_event.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/clock.hpp"

namespace brimlet {

void to_json(nlohmann::json& j, const TcpEvent& e) {
  j = nlohmann::json{{"timestamp", e.timestamp}, {"event_type", e.event_type}, {"detail", e.detail}};
}

void emit_tcp(EventBus& events, std::string_view event_type, std::string_view detail) {
  events.emit("tcp-event", TcpEvent{unix_millis(), std::string(event_type), std::string(detail)});
}

}  // namespace brimlet
