#pragma once

// A device's identification objects, as function 43 / MEI type 14 (Read Device Identification) serves
// them: basic (objects 0-2, mandatory), regular (3-127) and extended (128-255) categories, read by
// stream access from an object on, with "more follows" when they do not fit in one answer, or one at a
// time by individual access.
//
// Thread safety: immutable once built.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>

#include "modbus/pdu.hpp"

namespace brimlet::device {

// The longest object value that fits in an answer alone; longer ones are cut to it.
inline constexpr std::size_t kMaxObjectLength = modbus::kMaxPduSize - 9;

class Identification {
 public:
  // Objects 0-2 are filled with `vendor`, `product_code` and `revision` unless `objects` gives them.
  Identification(std::map<std::uint8_t, std::string> objects, const std::string& vendor,
                 const std::string& product_code, const std::string& revision = "1.0");

  const std::map<std::uint8_t, std::string>& objects() const { return objects_; }
  // 0x81, 0x82 or 0x83: the highest category with an object, individual access always offered.
  std::uint8_t conformity() const;

  // The answer's data after the function code to the request data `request` (MEI type, read code,
  // object id), written to `out`; returns its size, or the exception: 3 for a bad read code or length,
  // 2 for an individual object the device does not have.
  std::variant<std::size_t, modbus::ExceptionCode> answer(std::span<const std::uint8_t> request,
                                                         std::span<std::uint8_t> out) const;

 private:
  std::map<std::uint8_t, std::string> objects_;
};

}  // namespace brimlet::device
