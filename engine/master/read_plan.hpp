#pragma once

// How read_tags turns a list of tags into requests, and their answers back into values. Pure
// functions: no I/O.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/modbus_enums.hpp"
#include "engine/core/modbus_value.hpp"
#include "engine/core/records.hpp"

namespace brimlet {

enum class ReadArea : std::uint8_t { coil, discrete, input, holding };

// Exact and case-sensitive; any other text means holding registers.
ReadArea read_area(const std::string& register_area);
std::uint8_t read_function(ReadArea area);

// One request: tags [first, last) of one area, read as `quantity` items from `start`.
struct ReadGroup {
  std::size_t first = 0;
  std::size_t last = 0;
  ReadArea area = ReadArea::holding;
  std::uint16_t start = 0;
  std::uint16_t quantity = 0;
};

// Groups each run of tags of one area whose addresses fall within (or right after) the run so far, as
// long as the group stays within what one request may ask for: `max_registers` registers (at most the
// protocol's 125) or 2000 bits. Tags are never reordered, so addresses that go down start a new group,
// and a tag is never split between two groups (one tag longer than the limit is a group of its own).
std::vector<ReadGroup> plan_reads(std::span<const ModbusTag> tags, std::uint16_t max_registers = 125);

// The most items one read request of `area` may ask for.
std::uint16_t read_limit(ReadArea area, std::uint16_t max_registers);

// Appends one Float64 per tag of the group: the tag's words decoded and scaled, or NaN when the
// answer (`words`, bits as 0/1) is too short for it.
void decode_group(std::span<const ModbusTag> tags, const ReadGroup& group, std::span<const std::uint16_t> words,
                  Endianness endianness, std::vector<ModbusValue>& out);

// Appends NaN for every tag of a failed group.
void fail_group(const ReadGroup& group, std::vector<ModbusValue>& out);

}  // namespace brimlet
