#pragma once

// Diagnostics with sub-function 0, return query data (function 8, serial line guide and application
// protocol section 6.8), and report server id (function 17, section 6.13). Pure codecs.
//
// Thread safety: pure functions.

#include <cstdint>
#include <optional>
#include <span>

#include "modbus/decoded.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {

inline constexpr std::uint8_t kDiagnosticsFunction = 8;
inline constexpr std::uint8_t kReportServerIdFunction = 17;
// Function code and sub-function leave this many bytes of query data in one PDU.
inline constexpr std::size_t kMaxEchoData = kMaxPduSize - 3;

// The caller keeps `data` within kMaxEchoData bytes.
OtherRequest echo_request(std::span<const std::uint8_t> data);
// The query data, when the answer echoes the request exactly.
Decoded<Bytes> decode_echo_answer(const OtherRequest& sent, std::span<const std::uint8_t> data);

OtherRequest report_server_id_request();

struct ServerId {
  std::uint8_t server_id = 0;
  std::optional<bool> running;  // run indicator 0xFF on, 0x00 off; nothing for any other byte
  Bytes data;                   // the device's additional data
};
// Byte count, server id, run indicator, additional data. Devices differ in what they put where, so only
// the byte count is checked.
Decoded<ServerId> decode_server_id_answer(std::span<const std::uint8_t> data);

}  // namespace brimlet::modbus
