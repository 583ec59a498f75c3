#pragma once

// Opening a serial device for the engine: the line settings, exclusive use, asynchronous I/O.

#include <cstdint>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/serial_port.hpp>

#include "engine/core/modbus_enums.hpp"
#include "engine/core/result.hpp"
#include "engine/core/unique_fd.hpp"

namespace brimlet {

struct LineSettings {
  std::uint32_t baud_rate = 9600;
  unsigned data_bits = 8;  // 5 to 8
  unsigned stop_bits = 1;  // 1 or 2
  RtuParity parity = RtuParity::none;
};

// Opens `path` raw, without flow control, with the settings given, and claims it exclusively (no other
// process may open it meanwhile). The failure text is the system's.
Result<boost::asio::serial_port> open_serial_port(const boost::asio::any_io_executor& executor, const std::string& path,
                                                  const LineSettings& settings);

// Opens `path` for reading only, raw, with the settings given, without claiming it: a listener on a
// line never transmits and never keeps the line's own programs out.
Result<boost::asio::serial_port> open_serial_port_read_only(const boost::asio::any_io_executor& executor,
                                                            const std::string& path, const LineSettings& settings);

// Hands an open descriptor (an end of a pseudo-terminal) to asynchronous I/O on `executor`. When that
// fails the descriptor is closed and the failure text is Asio's.
Result<boost::asio::posix::stream_descriptor> adopt_descriptor(const boost::asio::any_io_executor& executor,
                                                               UniqueFd fd);

}  // namespace brimlet
