#include "engine/core/codec.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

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
  }
  return {hi, lo};
}

// Clamps into [lo, hi] and truncates toward zero; NaN becomes 0.
template <class Int>
Int saturate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<Int>::min();
  constexpr double hi = std::numeric_limits<Int>::max();
  return static_cast<Int>(std::trunc(std::clamp(value, lo, hi)));
}

}  // namespace

double parse_register(std::span<const std::uint16_t> words, RegisterType type, Endianness order) {
  if (words.size() < words_for(type)) return std::numeric_limits<double>::quiet_NaN();
  switch (type) {
    case RegisterType::int16:
      return static_cast<std::int16_t>(words[0]);
    case RegisterType::uint16:
      return words[0];
    case RegisterType::int32:
      return static_cast<std::int32_t>(join32(words[0], words[1], order));
    case RegisterType::float32:
      return std::bit_cast<float>(join32(words[0], words[1], order));
    case RegisterType::float64: {
      const std::uint64_t high = join32(words[0], words[1], order);
      const std::uint64_t low = join32(words[2], words[3], order);
      return std::bit_cast<double>((high << 32) | low);
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

float to_float32(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (std::isfinite(value)) value = std::clamp(value, -largest, largest);
  return static_cast<float>(value);
}

std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, double value) {
  switch (type) {
    case RegisterType::int16:
      return {static_cast<std::uint16_t>(saturate<std::int16_t>(value))};
    case RegisterType::uint16:
      return {saturate<std::uint16_t>(value)};
    case RegisterType::int32: {
      const auto words = split32(static_cast<std::uint32_t>(saturate<std::int32_t>(value)), order);
      return {words.begin(), words.end()};
    }
    case RegisterType::float32: {
      const auto words = split32(std::bit_cast<std::uint32_t>(to_float32(value)), order);
      return {words.begin(), words.end()};
    }
    case RegisterType::float64: {
      const auto pattern = std::bit_cast<std::uint64_t>(value);
      const auto high = split32(static_cast<std::uint32_t>(pattern >> 32), order);
      const auto low = split32(static_cast<std::uint32_t>(pattern), order);
      return {high[0], high[1], low[0], low[1]};
    }
  }
  return std::vector<std::uint16_t>(words_for(type));
}

}  // namespace brimlet
