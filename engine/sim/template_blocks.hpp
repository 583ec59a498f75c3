#pragma once

// A template's quantities as a master reads them: one tag (or read block) per quantity, named after it,
// in its table at its address, with its type, scale and word order, so that a master polling a device
// of the template reads the values the template simulates.
//
// Thread safety: pure functions.

#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/records.hpp"
#include "engine/sim/profile.hpp"

namespace brimlet {

// In the template's order. A bit is read as one uint16 element of its table; the word order is given
// for types of more than one register only.
std::vector<ModbusTag> template_tags(const SimDeviceProfile& profile);

// The same as read blocks: [{"name", "address", "quantity": 1, "area", "type", "scale", "endianness"}, ...].
nlohmann::json template_read_blocks(const SimDeviceProfile& profile);

}  // namespace brimlet
