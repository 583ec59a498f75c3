#include "engine/fleet/json_path.hpp"

namespace brimlet {

JsonPath JsonPath::tail(std::size_t n) const {
  JsonPath out;
  for (std::size_t i = n; i < steps_.size(); ++i) out.steps_.push_back(steps_[i]);
  return out;
}

std::string JsonPath::text() const {
  std::string out;
  for (const auto& step : steps_) {
    if (const auto* key = std::get_if<std::string>(&step)) {
      if (!out.empty()) out += '.';
      out += *key;
    } else {
      out += '[' + std::to_string(std::get<std::size_t>(step)) + ']';
    }
  }
  return out;
}

}  // namespace brimlet
