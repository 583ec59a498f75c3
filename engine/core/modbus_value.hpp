#pragma once

// A decoded value: one of five numeric variants. Its JSON form has exactly one key, the variant name:
// {"Uint16": 7}, {"Int16": -3}, {"Int32": 70000}, {"Float32": 1.5}, {"Float64": 12.25}. A non-finite
// float is written as null (the form of a value that was not obtained), and floats are written in
// their shortest round-trip decimal form.

#include <cstdint>
#include <string_view>
#include <variant>

#include "engine/core/json_read.hpp"

namespace brimlet {

class ModbusValue {
 public:
  enum class Kind : std::uint8_t { Uint16, Int16, Int32, Float32, Float64 };

  static ModbusValue uint16(std::uint16_t v) { return ModbusValue(v); }
  static ModbusValue int16(std::int16_t v) { return ModbusValue(v); }
  static ModbusValue int32(std::int32_t v) { return ModbusValue(v); }
  static ModbusValue float32(float v) { return ModbusValue(v); }
  static ModbusValue float64(double v) { return ModbusValue(v); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }

  // Exact widening of every variant.
  double to_double() const;

  // Same variant and same number (so a NaN is never equal, as for the numbers themselves).
  bool operator==(const ModbusValue& other) const = default;

 private:
  using Storage = std::variant<std::uint16_t, std::int16_t, std::int32_t, float, double>;
  template <class T>
  explicit ModbusValue(T v) : v_(std::in_place_type<T>, v) {}

  Storage v_;

  friend void to_json(nlohmann::json& j, const ModbusValue& value);
};

std::string_view to_name(ModbusValue::Kind kind);

void to_json(nlohmann::json& j, const ModbusValue& value);

}  // namespace brimlet

namespace brimlet::json_read {

// Reads the one-key form; null reads as NaN for the float variants.
template <>
struct Reader<ModbusValue> {
  static ModbusValue read(const Json& j);
};

}  // namespace brimlet::json_read
