#pragma once

// Finding the serial line settings of an RTU device whose port and unit identifier are known.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "engine/core/modbus_enums.hpp"

namespace brimlet {

struct DetectedLine {
  std::uint32_t baud_rate;
  RtuParity parity;
  unsigned stop_bits;
};

// Tries the 48 combinations of baud rate, parity and stop bits in a fixed order (8 data bits),
// opening the port afresh for each, and returns the first under which the unit answers a read of
// holding register 0 with data.
boost::asio::awaitable<std::optional<DetectedLine>> auto_detect_rtu(std::string port_name, std::uint8_t unit);

}  // namespace brimlet
