#pragma once

// Mask write register (22) and read/write multiple registers (23), application protocol sections 6.16
// and 6.17: requests built as OtherRequest and their answers checked against them. Pure codecs.
//
// Thread safety: pure functions.

#include <cstdint>
#include <optional>
#include <span>

#include "modbus/decoded.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {

// Quantity limits of function 23 (section 6.17).
inline constexpr std::uint16_t kMaxReadWriteRead = 125;
inline constexpr std::uint16_t kMaxReadWriteWrite = 121;

inline constexpr std::uint8_t kMaskWriteFunction = 22;
inline constexpr std::uint8_t kReadWriteFunction = 23;

// The register becomes (value AND and_mask) OR (or_mask AND NOT and_mask).
OtherRequest mask_write_request(std::uint16_t address, std::uint16_t and_mask, std::uint16_t or_mask);
// The answer echoes the request; nothing when it does.
std::optional<ResponseError> check_mask_write_answer(const OtherRequest& sent, std::span<const std::uint8_t> data);

// Writes `values` at `write_address`, then reads `read_count` registers from `read_address`. The caller
// keeps read_count within 1..kMaxReadWriteRead and values within 1..kMaxReadWriteWrite.
OtherRequest read_write_request(std::uint16_t read_address, std::uint16_t read_count, std::uint16_t write_address,
                                std::span<const std::uint16_t> values);
// The registers read: a byte count of exactly twice the registers asked for, then the registers.
Decoded<Words> decode_read_write_answer(std::uint16_t read_count, std::span<const std::uint8_t> data);

}  // namespace brimlet::modbus
