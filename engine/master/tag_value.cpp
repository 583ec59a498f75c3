#include "engine/master/tag_value.hpp"

#include "engine/core/codec.hpp"
#include "engine/master/read_plan.hpp"

namespace brimlet {

ModbusValue read_value(std::span<const std::uint16_t> words, const ModbusTag& tag, Endianness connection) {
  auto value = decode_value(words, tag.type, tag_order(tag, connection));
  const bool wide_integer = value.kind() == ModbusValue::Kind::Int64 || value.kind() == ModbusValue::Kind::Uint64;
  if (wide_integer && tag.scale == 1.0) return value;
  return ModbusValue::float64(value.to_double() * tag.scale);
}

std::optional<std::string> write_refusal(const ModbusTag& tag, const ModbusValue& value) {
  const auto area = read_area(tag.register_area);
  // Functions 6 and 16 would land the value in the holding register at that address.
  if (area == ReadArea::input || area == ReadArea::discrete) return "Input registers and discrete inputs are read-only";
  if (area == ReadArea::coil) return std::nullopt;
  return misfit(tag.type, value);
}

Result<std::vector<std::uint16_t>> write_words(const ModbusTag& tag, Endianness connection, const ModbusValue& value) {
  if (auto why = misfit(tag.type, value)) return fail(std::move(*why));
  return value_to_words(tag.type, tag_order(tag, connection), value);
}

}  // namespace brimlet
