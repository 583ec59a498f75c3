#pragma once

// Read device identification: function 43 with MEI type 14 (application protocol section 6.21). One
// request reads one page of objects; an answer whose "more follows" is set names the object the next
// page starts at. Pure codecs.
//
// Thread safety: pure functions.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "modbus/decoded.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {

inline constexpr std::uint8_t kEncapsulatedFunction = 43;
inline constexpr std::uint8_t kDeviceIdMeiType = 14;

// The read device id code: which objects one request asks for.
enum class DeviceIdCategory : std::uint8_t { basic = 1, regular = 2, extended = 3, individual = 4 };

OtherRequest device_id_request(DeviceIdCategory category, std::uint8_t object_id);

struct DeviceIdPage {
  std::uint8_t conformity = 0;
  bool more_follows = false;
  std::uint8_t next_object_id = 0;
  std::vector<std::pair<std::uint8_t, std::string>> objects;  // id and value, in the order received
};

// One page of the answer to a request for `category`; the objects' counts and lengths must add up to
// the bytes received exactly.
Decoded<DeviceIdPage> decode_device_id_answer(DeviceIdCategory category, std::span<const std::uint8_t> data);

}  // namespace brimlet::modbus
