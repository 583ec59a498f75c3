#pragma once

// A device profile: the quantities a simulated device serves, as the interface's device templates
// describe them. Keys are camel case, as the interface writes them.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/json_read.hpp"

namespace brimlet {

struct SimRegisterDef {
  std::string name;
  std::string unit;
  std::string description;
  double initial = 0;
  double min = 0;
  double max = 0;
  double drift = 0;
  bool is_counter = false;
  double counter_rate = 0;
  bool locked = false;
};

struct SimDeviceProfile {
  std::string id;
  std::string manufacturer;
  std::string model;
  std::string description;
  std::uint16_t base_address = 0;
  std::vector<SimRegisterDef> registers;
};

// Registers one quantity occupies: a counter 4 (an unsigned 64-bit integer), anything else 2 (a float32).
constexpr std::uint32_t registers_of(const SimRegisterDef& q) { return q.is_counter ? 4 : 2; }

}  // namespace brimlet

template <>
struct brimlet::json_read::Reader<brimlet::SimRegisterDef> {
  static brimlet::SimRegisterDef read(const Json& j);
};

template <>
struct brimlet::json_read::Reader<brimlet::SimDeviceProfile> {
  static brimlet::SimDeviceProfile read(const Json& j);
};
