#include "engine/sim/template_blocks.hpp"

#include "engine/core/codec.hpp"

namespace brimlet {

nlohmann::json template_read_blocks(const SimDeviceProfile& profile) {
  const auto places = place_quantities(profile);
  auto blocks = nlohmann::json::array();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto& q = profile.registers[i];
    const bool bit = is_bit_area(q.area);
    const auto type = bit ? RegisterType::uint16 : type_of(q);
    nlohmann::json block = {{"name", q.name},        {"address", places[i].address},
                            {"quantity", 1},         {"area", area_name(q.area)},
                            {"type", to_name(type)}, {"scale", bit ? 1.0 : q.scale}};
    if (words_for(type) > 1) block["endianness"] = to_name(q.word_order);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace brimlet
