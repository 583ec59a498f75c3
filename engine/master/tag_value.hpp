#pragma once

// What a tag's registers mean: the value a read reports and the words a write sends, each with the
// tag's own word order when it has one and the connection's otherwise. Pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/modbus_enums.hpp"
#include "engine/core/modbus_value.hpp"
#include "engine/core/records.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

inline Endianness tag_order(const ModbusTag& tag, Endianness connection) { return tag.endianness.value_or(connection); }

// The tag's words decoded and scaled, as a Float64 (NaN when too few words are given). A 64-bit
// integer read with the scale 1 keeps its exact variant, since a double would round it.
ModbusValue read_value(std::span<const std::uint16_t> words, const ModbusTag& tag, Endianness connection);

// The words that write `value` to a register tag, or why its type cannot hold the value ("70000 is
// out of range for uint16 (0 to 65535)"): nothing is clamped or truncated.
// Why write_tag refuses `value` for `tag` before sending anything: input registers and discrete inputs
// are read-only, and a register tag's type cannot hold it. A coil takes any number (non-zero sets it).
std::optional<std::string> write_refusal(const ModbusTag& tag, const ModbusValue& value);

Result<std::vector<std::uint16_t>> write_words(const ModbusTag& tag, Endianness connection, const ModbusValue& value);

}  // namespace brimlet
