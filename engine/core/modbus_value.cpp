#include "engine/core/modbus_value.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace brimlet {
namespace {

const std::initializer_list<std::string_view> kKindNames = {"Uint16", "Int16", "Int32", "Float32", "Float64"};

// nlohmann holds every float as a double, so a float32 stored as-is would print with the digits of
// its widened value (0.1f as 0.10000000149011612). Going through the float's own shortest text gives
// the double that prints the same way.
double shortest_double(float v) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, v);
  double out = v;
  std::from_chars(text, written.ptr, out);
  return out;
}

}  // namespace

double ModbusValue::to_double() const {
  return std::visit([](auto v) { return static_cast<double>(v); }, v_);
}

std::string_view to_name(ModbusValue::Kind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames.begin()[index] : std::string_view("unknown");
}

void to_json(nlohmann::json& j, const ModbusValue& value) {
  nlohmann::json number = std::visit(
      [](auto v) -> nlohmann::json {
        using T = decltype(v);
        if constexpr (std::is_floating_point_v<T>) {
          if (!std::isfinite(v)) return nullptr;
          if constexpr (std::is_same_v<T, float>) return shortest_double(v);
        }
        return v;
      },
      value.v_);
  j = nlohmann::json::object();
  j[std::string(to_name(value.kind()))] = std::move(number);
}

}  // namespace brimlet

namespace brimlet::json_read {

ModbusValue Reader<ModbusValue>::read(const Json& j) {
  if (!j.is_object() || j.size() != 1)
    invalid_type(j, "an object with one key: `Uint16`, `Int16`, `Int32`, `Float32` or `Float64`");
  const std::string& key = j.begin().key();
  const ObjectReader fields(j);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  switch (static_cast<ModbusValue::Kind>(read_variant(Json(key), kKindNames))) {
    case ModbusValue::Kind::Uint16:
      return ModbusValue::uint16(fields.required<std::uint16_t>(key));
    case ModbusValue::Kind::Int16:
      return ModbusValue::int16(fields.required<std::int16_t>(key));
    case ModbusValue::Kind::Int32:
      return ModbusValue::int32(fields.required<std::int32_t>(key));
    case ModbusValue::Kind::Float32:
      return ModbusValue::float32(static_cast<float>(fields.maybe<double>(key).value_or(nan)));
    case ModbusValue::Kind::Float64:
      return ModbusValue::float64(fields.maybe<double>(key).value_or(nan));
  }
  invalid_type(j, "a Modbus value");
}

}  // namespace brimlet::json_read
