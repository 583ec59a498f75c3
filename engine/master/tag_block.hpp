#pragma once

// A run of equal tags at consecutive addresses, as a poll names them: one small object on the wire in
// place of one object per value, which is what a poll of many values costs the engine to read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json_read.hpp"
#include "engine/core/modbus_enums.hpp"
#include "engine/core/records.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

// `count` values of `type` from `address` on, each right after the one before it (as many registers
// on as the type takes, the same step in a bit area); what one of its tags reads, each field as in
// `ModbusTag`.
struct TagBlock {
  std::uint16_t address = 0;
  std::uint32_t count = 1;
  RegisterType type = RegisterType::uint16;
  double scale = 1.0;
  std::string register_area = "holding";
  std::optional<Endianness> endianness;

  bool operator==(const TagBlock&) const = default;
};

// More values than any 16-bit address space of the four tables holds: a longer list is refused
// before anything is allocated for it.
inline constexpr std::size_t kMaxBlockTags = 4 * 65536;

// The tags the blocks stand for, in order; refused when they are more than `kMaxBlockTags`.
Result<std::vector<ModbusTag>> expand_blocks(const std::vector<TagBlock>& blocks);

}  // namespace brimlet

namespace brimlet::json_read {

// Refuses a block that is empty or runs past address 65535.
template <>
struct Reader<TagBlock> {
  static TagBlock read(const Json& j);
};

}  // namespace brimlet::json_read
