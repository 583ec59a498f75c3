#include "engine/core/tcp_event.hpp"

#include "engine/core/clock.hpp"
#include "engine/core/json_write.hpp"

namespace brimlet {

std::string to_json_text(const TcpEvent& e) {
  std::string out;
  json_write::Object(out)
      .number("timestamp", e.timestamp)
      .string("event_type", e.event_type)
      .string("detail", e.detail)
      .string("connection", e.connection)
      .end();
  return out;
}

void emit_tcp(EventBus& events, std::string_view connection, std::string_view event_type, std::string_view detail) {
  if (!events.has_listeners()) return;
  events.emit_serialized("tcp-event", to_json_text({unix_millis(), std::string(event_type), std::string(detail),
                                                    std::string(connection)}));
}

}  // namespace brimlet
