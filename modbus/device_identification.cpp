#include "modbus/device_identification.hpp"

namespace brimlet::modbus {

OtherRequest device_id_request(DeviceIdCategory category, std::uint8_t object_id) {
  OtherRequest request{kEncapsulatedFunction, {}};
  request.data.push_back(kDeviceIdMeiType);
  request.data.push_back(static_cast<std::uint8_t>(category));
  request.data.push_back(object_id);
  return request;
}

Decoded<DeviceIdPage> decode_device_id_answer(DeviceIdCategory category, std::span<const std::uint8_t> data) {
  // MEI type, read device id code, conformity level, more follows, next object id, number of objects.
  constexpr std::size_t kHeader = 6;
  if (data.size() < kHeader)
    return detail::malformed_answer("device identification answer of " + std::to_string(data.size() + 1) + " bytes");
  if (data[0] != kDeviceIdMeiType)
    return detail::foreign_answer("answer to MEI type " + std::to_string(data[0]) + ", expected 14");
  if (data[1] != static_cast<std::uint8_t>(category))
    return detail::foreign_answer("answer to read device id code " + std::to_string(data[1]) + ", asked for " +
                                  std::to_string(static_cast<unsigned>(category)));
  if (data[3] != 0x00 && data[3] != 0xFF)
    return detail::malformed_answer("\"more follows\" is " + std::to_string(data[3]) + ", neither 0 nor 255");
  DeviceIdPage page{data[2], data[3] == 0xFF, data[4], {}};
  const std::size_t count = data[5];
  std::size_t at = kHeader;
  for (std::size_t i = 0; i < count; ++i) {
    if (data.size() - at < 2 || data.size() - at - 2 < data[at + 1])
      return detail::malformed_answer("device identification object " + std::to_string(i + 1) + " of " +
                                      std::to_string(count) + " runs past the end of the answer");
    const auto* value = reinterpret_cast<const char*>(&data[at + 2]);
    page.objects.emplace_back(data[at], std::string(value, data[at + 1]));
    at += 2u + data[at + 1];
  }
  if (at != data.size())
    return detail::malformed_answer(std::to_string(data.size() - at) + " bytes after the last identification object");
  return page;
}

}  // namespace brimlet::modbus
