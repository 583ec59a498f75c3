#include "engine/slave/slave_log.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/clock.hpp"
#include "engine/core/json_write.hpp"

namespace brimlet {

void to_json(nlohmann::json& j, const SlaveLogEntry& e) {
  j = nlohmann::json{{"timestamp", e.timestamp},
                     {"function_code", e.function_code},
                     {"address", e.address},
                     {"quantity", e.quantity},
                     {"message", e.message}};
}

void append_json(std::string& out, const SlaveLogEntry& e) {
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
}

SlaveLogEntry lifecycle_line(std::string message) { return {unix_millis(), 0, 0, 0, std::move(message)}; }

}  // namespace brimlet
