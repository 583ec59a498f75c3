#include "engine/core/tcp_event.hpp"

#include "engine/core/clock.hpp"
#include "engine/core/json_write.hpp"

namespace brimlet {

std::string to_json_text(const TcpEvent& e) {
  std::string out;
  out.reserve(64 + e.event_type.size() + e.detail.size());
  out += R"({"timestamp":)";
  json_write::number(out, e.timestamp);
  out += R"(,"event_type":)";
  json_write::string(out, e.event_type);
  out += R"(,"detail":)";
  json_write::string(out, e.detail);
  out += '}';
  return out;
}

void emit_tcp(EventBus& events, std::string_view event_type, std::string_view detail) {
  if (!events.has_listeners()) return;
  events.emit_serialized("tcp-event", to_json_text({unix_millis(), std::string(event_type), std::string(detail)}));
}

}  // namespace brimlet
