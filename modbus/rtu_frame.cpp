#include "modbus/rtu_frame.hpp"

#include <algorithm>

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

// Expected frame length: a number, 0 while the byte count has not arrived, or -1 when unknown.
long expected_length(std::span<const std::uint8_t> bytes, RtuSide side) {
  std::uint8_t function = bytes[1];
  if (side == RtuSide::response && (function & 0x80)) return kExceptionFrame;
  std::span<const LengthRule> rules = side == RtuSide::request ? std::span<const LengthRule>(kRequestRules)
                                                               : std::span<const LengthRule>(kResponseRules);
  auto rule = std::ranges::find(rules, function, &LengthRule::function);
  if (rule == rules.end()) return -1;
  if (rule->count_at == 0) return rule->fixed;
  if (bytes.size() <= rule->count_at) return 0;
  return rule->fixed + bytes[rule->count_at];
}

bool crc_matches(std::span<const std::uint8_t> frame) {
  auto crc = crc16(frame.first(frame.size() - 2));
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

RtuDecode whole(std::span<const std::uint8_t> frame) {
  return {DecodeStatus::complete, {frame[0], frame.subspan(1, frame.size() - 3)}, frame.size(), true, FrameError::none};
}

RtuDecode drop(std::size_t n, FrameError why) { return {DecodeStatus::malformed, {}, n, true, why}; }

}  // namespace

RtuDecode decode_rtu(std::span<const std::uint8_t> bytes, RtuSide side) {
  if (bytes.size() < 2) return {};
  long length = expected_length(bytes, side);
  if (length < 0) return {DecodeStatus::incomplete, {}, 0, false, FrameError::none};
  if (length == 0) return {};
  if (static_cast<std::size_t>(length) > kMaxRtuFrame) return drop(1, FrameError::rtu_too_long);
  if (bytes.size() < static_cast<std::size_t>(length)) return {};
  auto frame = bytes.first(static_cast<std::size_t>(length));
  if (!crc_matches(frame)) return drop(1, FrameError::rtu_crc);
  return whole(frame);
}

RtuDecode decode_rtu_at_silence(std::span<const std::uint8_t> bytes, RtuSide side) {
  auto decoded = decode_rtu(bytes, side);
  if (decoded.status != DecodeStatus::incomplete) return decoded;
  if (bytes.size() < kMinRtuFrame) return drop(bytes.size(), FrameError::rtu_cut_short);
  // Noise just before a frame leaves no silence between them: dropping one byte at a time finds it.
  if (decoded.length_known) return drop(1, FrameError::rtu_cut_short);
  if (bytes.size() > kMaxRtuFrame) return drop(1, FrameError::rtu_too_long);
  if (!crc_matches(bytes)) return drop(1, FrameError::rtu_crc);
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
