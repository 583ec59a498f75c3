#include "engine/slave/slave_log.hpp"

#include "engine/core/clock.hpp"
#include "engine/core/json_write.hpp"

namespace brimlet {

std::string to_json_text(const SlaveLogEntry& e) {
  std::string out;
  out.reserve(96 + e.message.size());
  out += R"({"timestamp":)";
  json_write::number(out, e.timestamp);
  out += R"(,"function_code":)";
  json_write::number(out, e.function_code);
  out += R"(,"address":)";
  json_write::number(out, e.address);
  out += R"(,"quantity":)";
  json_write::number(out, e.quantity);
  out += R"(,"message":)";
  json_write::string(out, e.message);
  out += '}';
  return out;
}

SlaveLogEntry lifecycle_line(std::string message) { return {unix_millis(), 0, 0, 0, std::move(message)}; }

}  // namespace brimlet
