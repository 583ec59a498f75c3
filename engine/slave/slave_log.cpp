#include "engine/slave/slave_log.hpp"

#include "engine/core/clock.hpp"
#include "engine/core/json_write.hpp"

namespace brimlet {

std::string to_json_text(const SlaveLogEntry& e) {
  std::string out;
  out.reserve(96 + e.message.size());
  json_write::Object(out)
      .number("timestamp", e.timestamp)
      .number("function_code", e.function_code)
      .number("address", e.address)
      .number("quantity", e.quantity)
      .string("message", e.message)
      .end();
  return out;
}

SlaveLogEntry lifecycle_line(std::string message) { return {unix_millis(), 0, 0, 0, std::move(message)}; }

}  // namespace brimlet
