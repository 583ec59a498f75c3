#pragma once

// Carrying out a ReplyPlan on a stream. Private to the server loops.

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <span>

#include "modbus/server.hpp"
#include "modbus/transport.hpp"

namespace brimlet::modbus::detail {

// Waits the plan's delay, then writes `frame` (in two parts with a pause between when split) or drops it.
// Returns the write's error, or shut_down when the plan closes the connection.
boost::asio::awaitable<boost::system::error_code> deliver(ByteStream& stream, const ReplyPlan& plan,
                                                          std::span<const std::uint8_t> frame);

}  // namespace brimlet::modbus::detail
