#include "engine/device/identification.hpp"

#include <algorithm>

namespace brimlet::device {

namespace mb = modbus;

namespace {

constexpr std::uint8_t kMeiDeviceIdentification = 0x0E;
// Function code, MEI type, read code, conformity, more follows, next object id, number of objects.
constexpr std::size_t kAnswerHeader = 7;
static_assert(kMaxObjectLength == mb::kMaxPduSize - kAnswerHeader - 2);

enum ReadCode : std::uint8_t { basic = 1, regular = 2, extended = 3, individual = 4 };

std::uint8_t last_object_of(std::uint8_t code) {
  switch (code) {
    case basic:
      return 0x02;
    case regular:
      return 0x7F;
    default:
      return 0xFF;
  }
}

}  // namespace

Identification::Identification(std::map<std::uint8_t, std::string> objects, const std::string& vendor,
                               const std::string& product_code, const std::string& revision)
    : objects_(std::move(objects)) {
  objects_.try_emplace(0, vendor);
  objects_.try_emplace(1, product_code);
  objects_.try_emplace(2, revision);
  for (auto& [id, value] : objects_)
    if (value.size() > kMaxObjectLength) value.resize(kMaxObjectLength);
}

std::uint8_t Identification::conformity() const {
  const std::uint8_t highest = objects_.rbegin()->first;
  if (highest >= 0x80) return 0x83;
  if (highest >= 0x03) return 0x82;
  return 0x81;
}

std::variant<std::size_t, mb::ExceptionCode> Identification::answer(std::span<const std::uint8_t> request,
                                                                    std::span<std::uint8_t> out) const {
  if (request.size() != 3 || request[0] != kMeiDeviceIdentification) return mb::ExceptionCode::illegal_data_value;
  const std::uint8_t code = request[1];
  const std::uint8_t object = request[2];
  if (code < basic || code > individual) return mb::ExceptionCode::illegal_data_value;

  std::size_t at = kAnswerHeader - 1;
  out[0] = kMeiDeviceIdentification;
  out[1] = code;
  out[2] = conformity();
  out[3] = 0x00;  // more follows
  out[4] = 0x00;  // next object id
  out[5] = 0;     // number of objects
  auto put = [&](std::uint8_t id, const std::string& value) {
    if (at + 2 + value.size() > mb::kMaxPduSize - 1) return false;
    out[at++] = id;
    out[at++] = static_cast<std::uint8_t>(value.size());
    at = static_cast<std::size_t>(std::copy(value.begin(), value.end(), out.begin() + static_cast<std::ptrdiff_t>(at)) -
                                  out.begin());
    ++out[5];
    return true;
  };

  if (code == individual) {
    auto it = objects_.find(object);
    if (it == objects_.end()) return mb::ExceptionCode::illegal_data_address;
    put(it->first, it->second);
    return at;
  }
  // Stream access: from `object` on, or from the start of the category when the device has no such
  // object there.
  const std::uint8_t last = last_object_of(code);
  std::uint8_t from = object;
  if (object > last || !objects_.contains(object)) from = 0;
  for (auto it = objects_.lower_bound(from); it != objects_.end() && it->first <= last; ++it) {
    if (!put(it->first, it->second)) {
      out[3] = 0xFF;
      out[4] = it->first;
      break;
    }
  }
  return at;
}

}  // namespace brimlet::device
