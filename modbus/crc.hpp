#pragma once

#include <cstdint>
#include <span>

namespace brimlet::modbus {

// CRC-16/MODBUS (polynomial 0xA001 reflected, initial value 0xFFFF). On the wire the low byte goes first.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

}  // namespace brimlet::modbus
