#pragma once

// A template's quantities as the master's read blocks: one block per quantity, named after it, in its
// table at its address, with its type, scale and word order, so that a master polling a device of the
// template reads the values the template simulates.
//
// Thread safety: pure function.

#include <nlohmann/json.hpp>

#include "engine/sim/profile.hpp"

namespace brimlet {

// [{"name", "address", "quantity": 1, "area", "type", "scale", "endianness"}, ...], in the template's
// order. A bit is read as one uint16 element of its table; "endianness" is given for types of more
// than one register only.
nlohmann::json template_read_blocks(const SimDeviceProfile& profile);

}  // namespace brimlet
