#pragma once

// ByteStreams over a serial port and over a pseudo-terminal descriptor. Opening and configuring the port
// (speed, parity, exclusive use) is the caller's business; these only move bytes.

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/serial_port.hpp>
#include <memory>

#include "modbus/transport.hpp"

namespace brimlet::modbus {

std::unique_ptr<ByteStream> make_serial_stream(boost::asio::serial_port port);
std::unique_ptr<ByteStream> make_descriptor_stream(boost::asio::posix::stream_descriptor descriptor);

// Puts a terminal (either end of a pseudo-terminal pair) in raw mode. A fresh pseudo-terminal echoes,
// buffers lines and translates CR and LF, any of which corrupts binary frames.
boost::system::error_code set_raw_mode(int fd);

}  // namespace brimlet::modbus
