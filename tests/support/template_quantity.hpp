#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace brimlet::test_support {

// A template quantity that holds its initial value (no drift, no counter), so every register it fills
// is known; `extra` adds or overrides keys (area, address, type, scale, ...).
inline nlohmann::json steady_quantity(const std::string& name, double initial,
                                      nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json q = {{"name", name}, {"unit", ""}, {"description", ""},  {"initial", initial}, {"min", -1e12},
                      {"max", 1e12},  {"drift", 0}, {"isCounter", false}, {"counterRate", 0}};
  q.update(extra);
  return q;
}

}  // namespace brimlet::test_support
