#pragma once

// The enumerations that cross the command interface. They travel as exact lower-case names; a name
// outside the list is an "unknown variant" error naming it.

#include <cstdint>
#include <string_view>

#include "engine/core/json_read.hpp"

namespace brimlet {

enum class RtuParity : std::uint8_t { none, odd, even };

// Word (and byte) order of values that span two or four registers; see codec.hpp for the layouts.
enum class Endianness : std::uint8_t { big, little, swapped, reversed };

// The data type of a tag.
enum class RegisterType : std::uint8_t { int16, uint16, int32, float32, float64, uint32, int64, uint64 };

std::string_view to_name(RtuParity parity);
std::string_view to_name(Endianness order);
std::string_view to_name(RegisterType type);

// Written as their names.
void to_json(nlohmann::json& j, RtuParity parity);
void to_json(nlohmann::json& j, Endianness order);
void to_json(nlohmann::json& j, RegisterType type);

}  // namespace brimlet

namespace brimlet::json_read {

template <>
struct Reader<RtuParity> {
  static RtuParity read(const Json& j);
};

template <>
struct Reader<Endianness> {
  static Endianness read(const Json& j);
};

template <>
struct Reader<RegisterType> {
  static RegisterType read(const Json& j);
};

}  // namespace brimlet::json_read
