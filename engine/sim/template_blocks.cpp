#include "engine/sim/template_blocks.hpp"

#include "engine/core/codec.hpp"

namespace brimlet {

std::vector<ModbusTag> template_tags(const SimDeviceProfile& profile) {
  const auto places = place_quantities(profile);
  std::vector<ModbusTag> tags;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto& q = profile.registers[i];
    const bool bit = is_bit_area(q.area);
    ModbusTag tag;
    tag.name = q.name;
    tag.address = places[i].address;
    tag.type = bit ? RegisterType::uint16 : type_of(q);
    tag.scale = bit ? 1.0 : q.scale;
    tag.register_area = area_name(q.area);
    if (words_for(tag.type) > 1) tag.endianness = q.word_order;
    tags.push_back(std::move(tag));
  }
  return tags;
}

nlohmann::json template_read_blocks(const SimDeviceProfile& profile) {
  auto blocks = nlohmann::json::array();
  const auto tags = template_tags(profile);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const auto& tag = tags[i];
    nlohmann::json block = {{"name", tag.name},          {"address", tag.address},
                            {"quantity", 1},             {"area", tag.register_area},
                            {"type", to_name(tag.type)}, {"scale", tag.scale}};
    if (tag.endianness) block["endianness"] = to_name(*tag.endianness);
    // A recording's columns name the unit of each quantity.
    if (const auto& unit = profile.registers[i].unit; !unit.empty()) block["unit"] = unit;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace brimlet
