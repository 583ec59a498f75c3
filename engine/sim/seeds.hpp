#pragma once

// The generator states of one simulated device (one unit id of a fleet entry, or the slave workspace's
// simulation), derived from the seed, the device's name and the unit id: they do not depend on the
// entry's position in the file, on the other devices, or on the thread or the order in which things start.

#include <cstdint>
#include <string_view>

namespace brimlet {

struct UnitSeeds {
  std::uint32_t simulation;  // the values' random walk
  std::uint32_t faults;      // which requests a fault rule's rate hits
};

UnitSeeds unit_seeds(std::uint64_t seed, std::string_view device_name, std::uint8_t unit);

}  // namespace brimlet
