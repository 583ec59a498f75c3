#pragma once

// The Modbus RTU server loop.

#include <memory>

#include "modbus/server.hpp"

namespace brimlet::modbus {

// The highest address a slave on a serial line may have.
inline constexpr std::uint8_t kMaxRtuSlaveAddress = 247;

// Serves RTU requests on `stream`, one at a time, until cancelled or until the stream ends or fails;
// returns the error that ended it (operation_aborted when cancelled). `baud` times the silence that
// ends frames of unknown length; 0 when unknown (a pseudo-terminal). Broadcasts (address 0) are
// served without an answer, as the serial line guide requires; the reserved addresses 248-255 are
// never served; every other address is answered.
boost::asio::awaitable<boost::system::error_code> serve_rtu(std::unique_ptr<ByteStream> stream, Service service,
                                                            unsigned baud);
// The same through a responder: a slave address without a service gets no answer, as on a bus where no
// slave has it; a plan that closes the connection drops the answer.
boost::asio::awaitable<boost::system::error_code> serve_rtu(std::unique_ptr<ByteStream> stream, Responder responder,
                                                            unsigned baud);

}  // namespace brimlet::modbus
