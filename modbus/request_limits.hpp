#pragma once

// What one request may ask for, by the Modbus application protocol: quantities between 1 and the
// function's maximum (sections 6.1-6.4, 6.11, 6.12, 6.17), and no address range past 65535.
//
// Thread safety: pure functions.

#include <cstdint>
#include <optional>
#include <string>

#include "modbus/pdu.hpp"

namespace brimlet::modbus {

// Read/write multiple registers (23): what one request may read and write (section 6.17).
inline constexpr std::uint16_t kMaxReadWriteRead = 125;
inline constexpr std::uint16_t kMaxReadWriteWrite = 121;

// Why `request` cannot be sent as it is ("Asked for 126 registers, at most 125 in one request"), or
// nothing when it can.
std::optional<std::string> request_limit_problem(const Request& request);

}  // namespace brimlet::modbus
