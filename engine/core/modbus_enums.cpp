#include "engine/core/modbus_enums.hpp"

#include <initializer_list>

namespace brimlet {
namespace {

// One list per enumeration, in declaration order: the reader and the writer share it.
const std::initializer_list<std::string_view> kParityNames = {"none", "odd", "even"};
const std::initializer_list<std::string_view> kEndiannessNames = {"big", "little", "swapped", "reversed"};
const std::initializer_list<std::string_view> kRegisterTypeNames = {"int16", "uint16", "int32", "float32", "float64",
                                                                   "uint32", "int64",  "uint64"};

template <class E>
std::string_view name_in(std::initializer_list<std::string_view> names, E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < names.size() ? names.begin()[index] : std::string_view("unknown");
}

}  // namespace

std::string_view to_name(RtuParity parity) { return name_in(kParityNames, parity); }
std::string_view to_name(Endianness order) { return name_in(kEndiannessNames, order); }
std::string_view to_name(RegisterType type) { return name_in(kRegisterTypeNames, type); }

void to_json(nlohmann::json& j, RtuParity parity) { j = to_name(parity); }
void to_json(nlohmann::json& j, Endianness order) { j = to_name(order); }
void to_json(nlohmann::json& j, RegisterType type) { j = to_name(type); }

}  // namespace brimlet

namespace brimlet::json_read {

RtuParity Reader<RtuParity>::read(const Json& j) { return static_cast<RtuParity>(read_variant(j, kParityNames)); }

Endianness Reader<Endianness>::read(const Json& j) {
  return static_cast<Endianness>(read_variant(j, kEndiannessNames));
}

RegisterType Reader<RegisterType>::read(const Json& j) {
  return static_cast<RegisterType>(read_variant(j, kRegisterTypeNames));
}

}  // namespace brimlet::json_read
