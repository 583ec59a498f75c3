#include "modbus/rtu_frame.hpp"

#include <algorithm>

#include "modbus/bytes.hpp"
#include "modbus/crc.hpp"

namespace brimlet::modbus {
namespace {

// How a frame's length follows from its first bytes: `fixed` bytes, plus the value of the byte count at
// `count_at` when there is one. From the function definitions of the application protocol, section 6.
struct LengthRule {
  std::uint8_t function;
  std::uint8_t fixed;
  std::uint8_t count_at;  // 0: no byte count
};

constexpr LengthRule kRequestRules[] = {
    {1, 8, 0},  {2, 8, 0},  {3, 8, 0},  {4, 8, 0},  {5, 8, 0},  {6, 8, 0},   {7, 4, 0},    {11, 4, 0}, {12, 4, 0},
    {15, 9, 6}, {16, 9, 6}, {17, 4, 0}, {20, 5, 2}, {21, 5, 2}, {22, 10, 0}, {23, 13, 10}, {24, 6, 0},
};

constexpr LengthRule kResponseRules[] = {
    {1, 5, 2},  {2, 5, 2},  {3, 5, 2},  {4, 5, 2},  {5, 8, 0},  {6, 8, 0},  {7, 5, 0},   {11, 8, 0},
    {12, 5, 2}, {15, 8, 0}, {16, 8, 0}, {17, 5, 2}, {20, 5, 2}, {21, 5, 2}, {22, 10, 0}, {23, 5, 2},
};

constexpr std::size_t kExceptionFrame = 5;  // address, function | 0x80, code, CRC

// Read Device Identification (function 43, MEI type 14) answers with a list of objects, each a one-byte
// id, a one-byte length and the value (application protocol, section 6.21): walk it to find the end.
long device_identification_length(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kObjectsAt = 8;  // address, 43, 14, code, conformity, more, next id, object count
  if (bytes.size() < kObjectsAt) return 0;
  std::size_t end = kObjectsAt;
  for (unsigned object = 0; object < bytes[kObjectsAt - 1]; ++object) {
    if (bytes.size() < end + 2) return 0;
    end += 2 + bytes[end + 1];
    if (end > kMaxRtuFrame) return static_cast<long>(end);
  }
  return static_cast<long>(end + 2);
}

}  // namespace

long rtu_expected_length(std::span<const std::uint8_t> bytes, RtuSide side) {
  if (bytes.size() < 2) return 0;
  std::uint8_t function = bytes[1];
  if (side == RtuSide::response && (function & 0x80)) return kExceptionFrame;
  switch (function) {
    case 8:  // diagnostics: sub-function 0 echoes query data of any length
      if (bytes.size() < 4) return 0;
      return detail::load_be16(&bytes[2]) == 0 ? -1 : 8;
    case 24:  // read FIFO queue: a two-byte byte count
      if (side == RtuSide::request) return 6;
      if (bytes.size() < 4) return 0;
      return 6 + detail::load_be16(&bytes[2]);
    case 43:  // encapsulated interface transport: only Read Device Identification has a known layout
      if (bytes.size() < 3) return 0;
      if (bytes[2] != 14) return -1;
      return side == RtuSide::request ? 7 : device_identification_length(bytes);
    default:
      break;
  }
  std::span<const LengthRule> rules = side == RtuSide::request ? std::span<const LengthRule>(kRequestRules)
                                                               : std::span<const LengthRule>(kResponseRules);
  auto rule = std::ranges::find(rules, function, &LengthRule::function);
  if (rule == rules.end()) return -1;
  if (rule->count_at == 0) return rule->fixed;
  if (bytes.size() <= rule->count_at) return 0;
  return rule->fixed + bytes[rule->count_at];
}

bool rtu_crc_matches(std::span<const std::uint8_t> frame) {
  if (frame.size() < 3) return false;
  auto crc = crc16(frame.first(frame.size() - 2));
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

namespace {

RtuDecode whole(std::span<const std::uint8_t> frame) {
  return {DecodeStatus::complete, {frame[0], frame.subspan(1, frame.size() - 3)}, frame.size(), true, FrameError::none};
}

RtuDecode drop(std::size_t n, FrameError why) { return {DecodeStatus::malformed, {}, n, true, why}; }

}  // namespace

RtuDecode decode_rtu(std::span<const std::uint8_t> bytes, RtuSide side) {
  if (bytes.size() < 2) return {};
  long length = rtu_expected_length(bytes, side);
  if (length < 0) return {DecodeStatus::incomplete, {}, 0, false, FrameError::none};
  if (length == 0) return {};
  if (static_cast<std::size_t>(length) > kMaxRtuFrame) return drop(1, FrameError::rtu_too_long);
  if (bytes.size() < static_cast<std::size_t>(length)) return {};
  auto frame = bytes.first(static_cast<std::size_t>(length));
  if (!rtu_crc_matches(frame)) return drop(1, FrameError::rtu_crc);
  return whole(frame);
}

RtuDecode decode_rtu_at_silence(std::span<const std::uint8_t> bytes, RtuSide side) {
  auto decoded = decode_rtu(bytes, side);
  if (decoded.status != DecodeStatus::incomplete) return decoded;
  if (bytes.size() < kMinRtuFrame) return drop(bytes.size(), FrameError::rtu_cut_short);
  // Noise just before a frame leaves no silence between them: dropping one byte at a time finds it.
  if (decoded.length_known) return drop(1, FrameError::rtu_cut_short);
  if (bytes.size() > kMaxRtuFrame) return drop(1, FrameError::rtu_too_long);
  if (!rtu_crc_matches(bytes)) return drop(1, FrameError::rtu_crc);
  return whole(bytes);
}

std::size_t encode_rtu(std::uint8_t address, std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out) {
  std::size_t size = pdu.size() + 3;
  if (out.size() < size || size > kMaxRtuFrame) return 0;
  out[0] = address;
  std::copy(pdu.begin(), pdu.end(), out.begin() + 1);
  auto crc = crc16(out.first(size - 2));
  out[size - 2] = static_cast<std::uint8_t>(crc & 0xFF);
  out[size - 1] = static_cast<std::uint8_t>(crc >> 8);
  return size;
}

std::chrono::microseconds rtu_silence(unsigned baud) {
  if (baud == 0 || baud > 19200) return std::chrono::microseconds(1750);
  return std::chrono::microseconds((38'500'000u + baud - 1) / baud);
}

}  // namespace brimlet::modbus
