#pragma once

// A decoded value: one of eight numeric variants. Its JSON form has exactly one key, the variant name:
// {"Uint16": 7}, {"Int16": -3}, {"Int32": 70000}, {"Float32": 1.5}, {"Float64": 12.25}, {"Uint32": 7},
// {"Int64": -3}, {"Uint64": 7}. A non-finite float is written as null (the form of a value that was not
// obtained), and floats are written in their shortest round-trip decimal form. A 64-bit integer whose
// magnitude is above 2^53 is written as a string of decimal digits ({"Uint64": "18446744073709551615"}),
// since a reader that holds numbers as doubles would round it; the reader takes either form.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/json_read.hpp"

namespace brimlet {

class ModbusValue {
 public:
  enum class Kind : std::uint8_t { Uint16, Int16, Int32, Float32, Float64, Uint32, Int64, Uint64 };

  static ModbusValue uint16(std::uint16_t v) { return ModbusValue(v); }
  static ModbusValue int16(std::int16_t v) { return ModbusValue(v); }
  static ModbusValue int32(std::int32_t v) { return ModbusValue(v); }
  static ModbusValue float32(float v) { return ModbusValue(v); }
  static ModbusValue float64(double v) { return ModbusValue(v); }
  static ModbusValue uint32(std::uint32_t v) { return ModbusValue(v); }
  static ModbusValue int64(std::int64_t v) { return ModbusValue(v); }
  static ModbusValue uint64(std::uint64_t v) { return ModbusValue(v); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }

  // Exact widening of every variant up to 32 bits; 64-bit integers round to the nearest double.
  double to_double() const;

  // Calls `f` with the number as its own C++ type.
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), v_);
  }

  // Same variant and same number (so a NaN is never equal, as for the numbers themselves).
  bool operator==(const ModbusValue& other) const = default;

 private:
  using Storage = std::variant<std::uint16_t, std::int16_t, std::int32_t, float, double, std::uint32_t, std::int64_t,
                               std::uint64_t>;
  template <class T>
  explicit ModbusValue(T v) : v_(std::in_place_type<T>, v) {}

  Storage v_;
};

std::string_view to_name(ModbusValue::Kind kind);

// nlohmann holds every float as a double, so a float32 stored as it is would print with the digits of
// its widened value (0.1f as 0.10000000149011612). Going through the float's own shortest text gives
// the double that prints the same way.
double shortest_double(float v);

// The number as decimal text: integers in full, floats in their shortest round-trip form.
std::string number_text(const ModbusValue& value);

void to_json(nlohmann::json& j, const ModbusValue& value);
// The same JSON, appended as text: for answers of many values, without a tree of them.
void append_json(std::string& out, const ModbusValue& value);

// A plain number as a command gives it, without losing digits: a JSON integer is an Int64 (a Uint64
// above the signed range), any other number a Float64, and a string of decimal digits (with an optional
// minus sign) the integer it spells.
struct PlainNumber {
  ModbusValue value = ModbusValue::float64(0);
};

}  // namespace brimlet

namespace brimlet::json_read {

// Reads the one-key form; null reads as NaN for the float variants.
template <>
struct Reader<ModbusValue> {
  static ModbusValue read(const Json& j);
};

template <>
struct Reader<PlainNumber> {
  static PlainNumber read(const Json& j);
};

}  // namespace brimlet::json_read
