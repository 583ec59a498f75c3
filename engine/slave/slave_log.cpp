#include "engine/slave/slave_log.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/clock.hpp"

namespace brimlet {

void to_json(nlohmann::json& j, const SlaveLogEntry& e) {
  j = nlohmann::json{{"timestamp", e.timestamp},
                     {"function_code", e.function_code},
                     {"address", e.address},
                     {"quantity", e.quantity},
                     {"message", e.message}};
}

SlaveLogEntry lifecycle_line(std::string message) { return {unix_millis(), 0, 0, 0, std::move(message)}; }

}  // namespace brimlet
