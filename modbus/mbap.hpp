#pragma once

// Modbus TCP framing: the MBAP header (transaction id, protocol id 0, length, unit id) before each PDU
// (Modbus messaging on TCP/IP implementation guide, section 3.1.3). Pure codecs on byte spans.
//
// Thread safety: pure functions.

#include <cstddef>
#include <cstdint>
#include <span>

#include "modbus/frame.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {

inline constexpr std::size_t kMbapHeaderSize = 7;
inline constexpr std::size_t kMaxMbapFrame = kMbapHeaderSize + kMaxPduSize;

struct MbapFrame {
  std::uint16_t transaction = 0;
  std::uint8_t unit = 0;
  std::span<const std::uint8_t> pdu;  // a view into the decoded buffer
};

struct MbapDecode {
  DecodeStatus status = DecodeStatus::incomplete;
  MbapFrame frame;                      // when complete
  std::size_t consumed = 0;             // when complete: the frame's size
  FrameError error = FrameError::none;  // when malformed: what is wrong
};

// Decodes the frame at the front of `bytes`. A protocol id other than 0 or a length field outside 2..254
// is malformed as soon as the bytes that show it have arrived; the stream cannot be resynchronised after.
MbapDecode decode_mbap(std::span<const std::uint8_t> bytes);

// Writes the header for a PDU of `pdu_size` bytes into the first kMbapHeaderSize bytes of `out`.
void write_mbap_header(std::span<std::uint8_t> out, std::uint16_t transaction, std::uint8_t unit, std::size_t pdu_size);

}  // namespace brimlet::modbus
