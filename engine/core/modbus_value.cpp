#include "engine/core/modbus_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace brimlet {
namespace {

const std::initializer_list<std::string_view> kKindNames = {"Uint16", "Int16", "Int32", "Float32",
                                                            "Float64", "Uint32", "Int64", "Uint64"};

// The largest magnitude up to which every integer is a double (2^53).
constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;

// A 64-bit integer beyond what a double holds exactly travels as a string of its digits.
template <class Int>
bool as_digits(Int v) {
  const std::uint64_t magnitude = v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : std::uint64_t(v);
  return magnitude > kExactInDouble;
}

template <class Int>
nlohmann::json wide_integer(Int v) {
  if (as_digits(v)) return std::to_string(v);
  return v;
}

// Integers as they are; a double in its shortest round-trip form, with ".0" when that looks like an
// integer (as nlohmann writes it, so both forms of a value read the same).
template <class Number>
void append_number(std::string& out, Number v) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, v).ptr;
  out.append(text, end);
  if constexpr (std::is_floating_point_v<Number>) {
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) out += ".0";
  }
}

}  // namespace

double shortest_double(float v) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, v);
  double out = v;
  std::from_chars(text, written.ptr, out);
  return out;
}

double ModbusValue::to_double() const {
  return std::visit([](auto v) { return static_cast<double>(v); }, v_);
}

std::string_view to_name(ModbusValue::Kind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames.begin()[index] : std::string_view("unknown");
}

std::string number_text(const ModbusValue& value) {
  return value.visit([](auto v) -> std::string {
    if constexpr (std::is_floating_point_v<decltype(v)>) {
      if (std::isnan(v)) return "NaN";
      char text[32];
      const auto written = std::to_chars(text, text + sizeof text, v);
      return std::string(text, written.ptr);
    } else {
      return std::to_string(v);
    }
  });
}

void to_json(nlohmann::json& j, const ModbusValue& value) {
  nlohmann::json number = value.visit([](auto v) -> nlohmann::json {
    using T = decltype(v);
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v)) return nullptr;
      if constexpr (std::is_same_v<T, float>) return shortest_double(v);
      return v;
    } else if constexpr (sizeof(T) == 8) {
      return wide_integer(v);
    } else {
      return v;
    }
  });
  j = nlohmann::json::object();
  j[std::string(to_name(value.kind()))] = std::move(number);
}

void append_json(std::string& out, const ModbusValue& value) {
  out += "{\"";
  out += to_name(value.kind());
  out += "\":";
  value.visit([&out](auto v) {
    using T = decltype(v);
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v)) out += "null";
      else if constexpr (std::is_same_v<T, float>) append_number(out, shortest_double(v));
      else append_number(out, v);
    } else if constexpr (sizeof(T) == 8) {
      if (as_digits(v)) out += '"';
      append_number(out, v);
      if (as_digits(v)) out += '"';
    } else {
      append_number(out, v);
    }
  });
  out += '}';
}

}  // namespace brimlet

namespace brimlet::json_read {
namespace {

// A 64-bit integer given as a number or as a string of decimal digits.
template <class Int>
Int wide_integer(const Json& j) {
  if (!j.is_string()) return read<Int>(j);
  const auto& text = j.get_ref<const std::string&>();
  Int v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || text[0] == '+')
    throw ReadError("`" + text + "` is not a " +
                    (std::is_signed_v<Int> ? "signed" : "unsigned") + " 64-bit integer");
  return v;
}

}  // namespace

ModbusValue Reader<ModbusValue>::read(const Json& j) {
  if (!j.is_object() || j.size() != 1)
    invalid_type(j, "an object with one key: `Uint16`, `Int16`, `Int32`, `Float32`, `Float64`, `Uint32`, `Int64` or "
                    "`Uint64`");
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
    case ModbusValue::Kind::Uint32:
      return ModbusValue::uint32(fields.required<std::uint32_t>(key));
    case ModbusValue::Kind::Int64:
      return ModbusValue::int64(wide_integer<std::int64_t>(j.at(key)));
    case ModbusValue::Kind::Uint64:
      return ModbusValue::uint64(wide_integer<std::uint64_t>(j.at(key)));
  }
  invalid_type(j, "a Modbus value");
}

PlainNumber Reader<PlainNumber>::read(const Json& j) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return {ModbusValue::uint64(v)};
    return {ModbusValue::int64(static_cast<std::int64_t>(v))};
  }
  if (j.is_number_integer()) return {ModbusValue::int64(j.get<std::int64_t>())};
  if (j.is_number()) return {ModbusValue::float64(j.get<double>())};
  if (j.is_string()) {
    const auto& text = j.get_ref<const std::string&>();
    if (!text.empty() && text[0] == '-') return {ModbusValue::int64(wide_integer<std::int64_t>(j))};
    return read(Json(wide_integer<std::uint64_t>(j)));
  }
  invalid_type(j, "a number or a string of decimal digits");
}

}  // namespace brimlet::json_read
