#include "engine/master/read_plan.hpp"

#include <algorithm>
#include <limits>

#include "engine/core/codec.hpp"
#include "engine/master/tag_value.hpp"
#include "modbus/pdu.hpp"

namespace brimlet {

ReadArea read_area(const std::string& text) {
  if (text == "coil") return ReadArea::coil;
  if (text == "discrete") return ReadArea::discrete;
  if (text == "input") return ReadArea::input;
  return ReadArea::holding;
}

std::uint8_t read_function(ReadArea area) {
  switch (area) {
    case ReadArea::coil: return 1;
    case ReadArea::discrete: return 2;
    case ReadArea::input: return 4;
    case ReadArea::holding: return 3;
  }
  return 3;
}

std::uint16_t read_limit(ReadArea area, std::uint16_t max_registers) {
  if (area == ReadArea::coil || area == ReadArea::discrete) return modbus::kMaxReadBits;
  return std::min(max_registers, modbus::kMaxReadRegisters);
}

std::vector<ReadGroup> plan_reads(std::span<const ModbusTag> tags, std::uint16_t max_registers) {
  std::vector<ReadGroup> groups;
  std::size_t i = 0;
  while (i < tags.size()) {
    const std::uint32_t start = tags[i].address;
    std::uint32_t end = start + words_for(tags[i].type);
    const auto& area = tags[i].register_area;
    const std::uint32_t limit = read_limit(read_area(area), max_registers);
    std::size_t j = i + 1;
    while (j < tags.size() && tags[j].register_area == area && start <= tags[j].address && tags[j].address <= end) {
      const std::uint32_t tag_end = tags[j].address + words_for(tags[j].type);
      if (std::max(end, tag_end) - start > limit) break;
      end = std::max(end, tag_end);
      ++j;
    }
    groups.push_back({i, j, read_area(area), static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end - start)});
    i = j;
  }
  return groups;
}

void decode_group(std::span<const ModbusTag> tags, const ReadGroup& group, std::span<const std::uint16_t> words,
                  Endianness endianness, std::vector<ModbusValue>& out) {
  for (std::size_t k = group.first; k < group.last; ++k) {
    const auto offset = static_cast<std::uint16_t>(tags[k].address - group.start);
    const std::size_t n = words_for(tags[k].type);
    if (offset + n > words.size()) {
      out.push_back(ModbusValue::float64(std::numeric_limits<double>::quiet_NaN()));
      continue;
    }
    out.push_back(read_value(words.subspan(offset, n), tags[k], endianness));
  }
}

void fail_group(const ReadGroup& group, std::vector<ModbusValue>& out) {
  for (std::size_t k = group.first; k < group.last; ++k)
    out.push_back(ModbusValue::float64(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace brimlet
