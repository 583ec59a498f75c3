#include "engine/master/tag_block.hpp"

#include "engine/core/codec.hpp"

namespace brimlet {

Result<std::vector<ModbusTag>> expand_blocks(const std::vector<TagBlock>& blocks) {
  std::size_t total = 0;
  for (const auto& b : blocks) total += b.count;
  if (total > kMaxBlockTags)
    return fail("The blocks hold " + std::to_string(total) + " values; one read takes at most " +
                std::to_string(kMaxBlockTags));
  std::vector<ModbusTag> tags;
  tags.reserve(total);
  for (const auto& b : blocks) {
    const auto step = words_for(b.type);
    for (std::uint32_t i = 0; i < b.count; ++i) {
      ModbusTag& tag = tags.emplace_back();
      tag.address = static_cast<std::uint16_t>(b.address + i * step);
      tag.type = b.type;
      tag.scale = b.scale;
      tag.register_area = b.register_area;
      tag.endianness = b.endianness;
    }
  }
  return tags;
}

}  // namespace brimlet

namespace brimlet::json_read {

TagBlock Reader<TagBlock>::read(const Json& j) {
  const ObjectReader fields(j);
  const TagBlock defaults;
  TagBlock b;
  b.address = fields.required<std::uint16_t>("address");
  b.count = fields.required<std::uint32_t>("count");
  b.type = fields.optional("type", defaults.type);
  b.scale = fields.optional("scale", defaults.scale);
  b.register_area = fields.optional("register_area", defaults.register_area);
  b.endianness = fields.maybe<Endianness>("endianness");
  if (b.count == 0) throw ReadError("a block holds at least one value");
  const auto end = std::uint64_t{b.address} + std::uint64_t{b.count} * words_for(b.type);
  if (end > 65536)
    throw ReadError("a block of " + std::to_string(b.count) + " from address " + std::to_string(b.address) +
                    " runs past address 65535");
  return b;
}

}  // namespace brimlet::json_read
