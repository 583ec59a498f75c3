#pragma once

// The one place where register words become numbers and back.
//
// Words are in register order (the first word sits at the tag's address). bs swaps the two bytes of a
// word. Multi-register layouts:
//   32-bit pattern P (int32, uint32, float32):
//     big [hi, lo]   little [lo, hi]   swapped [bs(hi), bs(lo)]   reversed [bs(lo), bs(hi)]
//   64-bit pattern W3 W2 W1 W0 (int64, uint64, float64):
//     big [W3, W2, W1, W0]   little [W2, W3, W0, W1]   swapped [bs(W3), bs(W2), bs(W1), bs(W0)]
//     reversed [bs(W0), bs(W1), bs(W2), bs(W3)]
// "reversed" sends all bytes in the opposite order. int16 and uint16 are never reordered.
//
// Thread safety: pure functions, callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/modbus_enums.hpp"
#include "engine/core/modbus_value.hpp"

namespace brimlet {

// Number of registers a value of the type occupies.
constexpr std::size_t words_for(RegisterType type) {
  switch (type) {
    case RegisterType::int16:
    case RegisterType::uint16:
      return 1;
    case RegisterType::int32:
    case RegisterType::uint32:
    case RegisterType::float32:
      return 2;
    case RegisterType::int64:
    case RegisterType::uint64:
    case RegisterType::float64:
      return 4;
  }
  return 1;
}

// The exact value of the first words_for(type) words, in the variant of the type (Float64 NaN when
// fewer are given). Extra words are ignored. Allocates nothing: it runs for every tag of every poll.
ModbusValue decode_value(std::span<const std::uint16_t> words, RegisterType type, Endianness order);

// decode_value as a double: NaN when too few words are given; 64-bit integers round to the nearest double.
double parse_register(std::span<const std::uint16_t> words, RegisterType type, Endianness order);

// Encodes a value as words_for(type) words. Integer types clamp to their range, truncate toward zero
// and turn NaN into 0; float32 is to_float32 of the value. Integers in `value` are taken exactly (all
// 64 bits); use fits() first where a value that does not fit must be refused instead.
std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, const ModbusValue& value);
std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, double value);
// value_to_words into the front of `out`, allocating nothing; returns words_for(type).
std::size_t encode_value(RegisterType type, Endianness order, const ModbusValue& value, std::span<std::uint16_t, 4> out);

// Why the type cannot hold the value, when it cannot: "70000 is out of range for uint16 (0 to 65535)",
// "1.5 is not a whole number, which int16 needs". Floats hold any finite number within their range
// (rounded to the nearest they have) and the non-finite ones.
std::optional<std::string> misfit(RegisterType type, const ModbusValue& value);

// The nearest single to `value`. A finite value beyond the single range clamps to the largest finite
// single of its sign, as integer types clamp to theirs; infinities and NaN stay what they are. (A plain
// conversion of such a value is undefined behaviour.)
float to_float32(double value);

}  // namespace brimlet
