#include "engine/core/codec.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace brimlet {
namespace {

constexpr std::uint16_t byte_swap(std::uint16_t w) { return static_cast<std::uint16_t>((w << 8) | (w >> 8)); }

// The 32-bit pattern held by two consecutive words.
std::uint32_t join32(std::uint16_t w0, std::uint16_t w1, Endianness order) {
  switch (order) {
    case Endianness::big:
      return (std::uint32_t{w0} << 16) | w1;
    case Endianness::little:
      return (std::uint32_t{w1} << 16) | w0;
    case Endianness::swapped:
      return (std::uint32_t{byte_swap(w0)} << 16) | byte_swap(w1);
    case Endianness::reversed:
      return (std::uint32_t{byte_swap(w1)} << 16) | byte_swap(w0);
  }
  return 0;
}

std::array<std::uint16_t, 2> split32(std::uint32_t pattern, Endianness order) {
  const auto hi = static_cast<std::uint16_t>(pattern >> 16);
  const auto lo = static_cast<std::uint16_t>(pattern);
  switch (order) {
    case Endianness::big:
      return {hi, lo};
    case Endianness::little:
      return {lo, hi};
    case Endianness::swapped:
      return {byte_swap(hi), byte_swap(lo)};
    case Endianness::reversed:
      return {byte_swap(lo), byte_swap(hi)};
  }
  return {hi, lo};
}

// The 64-bit pattern of four words. Every order but "reversed" keeps the two 32-bit halves in place and
// lays out each with the 32-bit rule; "reversed" reverses all eight bytes.
std::uint64_t join64(std::span<const std::uint16_t> w, Endianness order) {
  if (order == Endianness::reversed) {
    return (std::uint64_t{byte_swap(w[3])} << 48) | (std::uint64_t{byte_swap(w[2])} << 32) |
           (std::uint64_t{byte_swap(w[1])} << 16) | byte_swap(w[0]);
  }
  return (std::uint64_t{join32(w[0], w[1], order)} << 32) | join32(w[2], w[3], order);
}

std::size_t split64(std::uint64_t pattern, Endianness order, std::span<std::uint16_t, 4> out) {
  auto high = split32(static_cast<std::uint32_t>(pattern >> 32), order);
  auto low = split32(static_cast<std::uint32_t>(pattern), order);
  if (order == Endianness::reversed) std::swap(high, low);
  out[0] = high[0], out[1] = high[1], out[2] = low[0], out[3] = low[1];
  return 4;
}

std::size_t from32(std::uint32_t pattern, Endianness order, std::span<std::uint16_t, 4> out) {
  const auto words = split32(pattern, order);
  out[0] = words[0], out[1] = words[1];
  return 2;
}

// One above the largest Int, exactly: 2^digits (the largest Int itself may have no double).
template <class Int>
constexpr double one_above() {
  return static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
}

// Clamps into the range of Int and truncates toward zero; NaN becomes 0. Integers are compared as
// integers, so no 64-bit value is rounded on the way.
template <class Int>
Int saturate(const ModbusValue& value) {
  constexpr Int lo = std::numeric_limits<Int>::min();
  constexpr Int hi = std::numeric_limits<Int>::max();
  return value.visit([](auto v) -> Int {
    using T = decltype(v);
    if constexpr (std::is_floating_point_v<T>) {
      const double d = v;
      if (std::isnan(d)) return 0;
      constexpr double below = static_cast<double>(lo);
      constexpr double above = one_above<Int>();
      if (d <= below) return lo;
      if (d >= above) return hi;
      return static_cast<Int>(std::trunc(d));
    } else {
      if (std::cmp_less(v, lo)) return lo;
      if (std::cmp_greater(v, hi)) return hi;
      return static_cast<Int>(v);
    }
  });
}

template <class Int>
std::optional<std::string> integer_misfit(RegisterType type, const ModbusValue& value) {
  constexpr Int lo = std::numeric_limits<Int>::min();
  constexpr Int hi = std::numeric_limits<Int>::max();
  const auto text = number_text(value);
  const auto range = " (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
  const bool inside = value.visit([](auto v) {
    using T = decltype(v);
    if constexpr (std::is_floating_point_v<T>) {
      return v >= static_cast<double>(lo) && v < one_above<Int>();  // false for NaN
    } else {
      return std::in_range<Int>(v);
    }
  });
  const bool whole = value.visit([](auto v) {
    if constexpr (std::is_floating_point_v<decltype(v)>) {
      return std::isfinite(v) && std::trunc(v) == v;
    } else {
      return true;
    }
  });
  if (!std::isfinite(value.to_double())) return text + " is not a number " + std::string(to_name(type)) + " can hold";
  if (!whole) return text + " is not a whole number, which " + std::string(to_name(type)) + " needs";
  if (!inside) return text + " is out of range for " + std::string(to_name(type)) + range;
  return std::nullopt;
}

}  // namespace

ModbusValue decode_value(std::span<const std::uint16_t> words, RegisterType type, Endianness order) {
  if (words.size() < words_for(type)) return ModbusValue::float64(std::numeric_limits<double>::quiet_NaN());
  switch (type) {
    case RegisterType::int16:
      return ModbusValue::int16(static_cast<std::int16_t>(words[0]));
    case RegisterType::uint16:
      return ModbusValue::uint16(words[0]);
    case RegisterType::int32:
      return ModbusValue::int32(static_cast<std::int32_t>(join32(words[0], words[1], order)));
    case RegisterType::uint32:
      return ModbusValue::uint32(join32(words[0], words[1], order));
    case RegisterType::float32:
      return ModbusValue::float32(std::bit_cast<float>(join32(words[0], words[1], order)));
    case RegisterType::int64:
      return ModbusValue::int64(static_cast<std::int64_t>(join64(words, order)));
    case RegisterType::uint64:
      return ModbusValue::uint64(join64(words, order));
    case RegisterType::float64:
      return ModbusValue::float64(std::bit_cast<double>(join64(words, order)));
  }
  return ModbusValue::float64(std::numeric_limits<double>::quiet_NaN());
}

double parse_register(std::span<const std::uint16_t> words, RegisterType type, Endianness order) {
  return decode_value(words, type, order).to_double();
}

float to_float32(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (std::isfinite(value)) value = std::clamp(value, -largest, largest);
  return static_cast<float>(value);
}

std::size_t encode_value(RegisterType type, Endianness order, const ModbusValue& value, std::span<std::uint16_t, 4> out) {
  switch (type) {
    case RegisterType::int16:
      out[0] = static_cast<std::uint16_t>(saturate<std::int16_t>(value));
      return 1;
    case RegisterType::uint16:
      out[0] = saturate<std::uint16_t>(value);
      return 1;
    case RegisterType::int32:
      return from32(static_cast<std::uint32_t>(saturate<std::int32_t>(value)), order, out);
    case RegisterType::uint32:
      return from32(saturate<std::uint32_t>(value), order, out);
    case RegisterType::float32:
      return from32(std::bit_cast<std::uint32_t>(to_float32(value.to_double())), order, out);
    case RegisterType::int64:
      return split64(static_cast<std::uint64_t>(saturate<std::int64_t>(value)), order, out);
    case RegisterType::uint64:
      return split64(saturate<std::uint64_t>(value), order, out);
    case RegisterType::float64:
      return split64(std::bit_cast<std::uint64_t>(value.to_double()), order, out);
  }
  std::fill(out.begin(), out.end(), 0);
  return words_for(type);
}

std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, const ModbusValue& value) {
  std::array<std::uint16_t, 4> words{};
  const auto n = encode_value(type, order, value, words);
  return {words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, double value) {
  return value_to_words(type, order, ModbusValue::float64(value));
}

std::optional<std::string> misfit(RegisterType type, const ModbusValue& value) {
  switch (type) {
    case RegisterType::int16:
      return integer_misfit<std::int16_t>(type, value);
    case RegisterType::uint16:
      return integer_misfit<std::uint16_t>(type, value);
    case RegisterType::int32:
      return integer_misfit<std::int32_t>(type, value);
    case RegisterType::uint32:
      return integer_misfit<std::uint32_t>(type, value);
    case RegisterType::int64:
      return integer_misfit<std::int64_t>(type, value);
    case RegisterType::uint64:
      return integer_misfit<std::uint64_t>(type, value);
    case RegisterType::float32: {
      const double d = value.to_double();
      constexpr double largest = std::numeric_limits<float>::max();
      if (std::isfinite(d) && std::abs(d) > largest)
        return number_text(value) + " is out of range for float32 (" + number_text(ModbusValue::float32(-largest)) +
               " to " + number_text(ModbusValue::float32(largest)) + ")";
      return std::nullopt;
    }
    case RegisterType::float64:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace brimlet
