#pragma once

// Modbus RTU framing: slave address, PDU, CRC-16 low byte first (Modbus over serial line guide,
// section 2.5.1). A frame's end is found from its expected length, which depends on the function code
// and on whether the frame is a request or a response; for function codes without a known length only
// 3.5 character times of silence end the frame. Pure codecs on byte spans.
//
// Thread safety: pure functions.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "modbus/frame.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {

// Serial line guide, section 2.5.1.1.
inline constexpr std::size_t kMaxRtuFrame = 256;
inline constexpr std::size_t kMinRtuFrame = 4;

enum class RtuSide { request, response };

struct RtuFrame {
  std::uint8_t address = 0;
  std::span<const std::uint8_t> pdu;  // a view into the decoded buffer
};

struct RtuDecode {
  DecodeStatus status = DecodeStatus::incomplete;
  RtuFrame frame;  // when complete
  // complete: the frame's size. malformed: how many bytes to drop before trying again.
  std::size_t consumed = 0;
  // incomplete: false when the function code has no known length, so that only silence ends the frame.
  bool length_known = true;
  FrameError error = FrameError::none;  // when malformed
};

// The size of the frame that starts with `bytes`, read as a `side` frame: a number of bytes, 0 while the
// bytes that tell are still to come, or -1 when the function code's frames have no known length.
long rtu_expected_length(std::span<const std::uint8_t> bytes, RtuSide side);
// Whether the last two bytes of `frame` are the CRC of the others.
bool rtu_crc_matches(std::span<const std::uint8_t> frame);

// Decodes the frame at the front of `bytes`. A bad CRC or an impossible length is malformed with
// consumed 1: drop one byte and resynchronise.
RtuDecode decode_rtu(std::span<const std::uint8_t> bytes, RtuSide side);

// Called when silence followed `bytes`: a frame of unknown length ends here; a frame of known length that
// is still incomplete was cut short. Never incomplete: malformed drops one byte (all of them when fewer
// than a frame's minimum remain), so calling again until `bytes` is used up finds any frame among them.
RtuDecode decode_rtu_at_silence(std::span<const std::uint8_t> bytes, RtuSide side);

// Writes address, PDU and CRC into `out`; returns the frame size, or 0 if `out` is too small.
std::size_t encode_rtu(std::uint8_t address, std::span<const std::uint8_t> pdu, std::span<std::uint8_t> out);

// The 3.5 character silence that ends a frame: 38.5 bit times (11-bit characters), fixed at 1.75 ms above
// 19200 baud (serial line guide, section 2.5.1.1) and when the baud rate is unknown (0).
std::chrono::microseconds rtu_silence(unsigned baud);

}  // namespace brimlet::modbus
