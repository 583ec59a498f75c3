#pragma once

// Opening the master's transports, with their connection events: TCP to an address, a serial port
// with RTU framing, and the slave's virtual port. The connecting commands open with these, and a dead
// connection comes back through them (Redial).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "engine/core/protocol_error.hpp"
#include "engine/core/records.hpp"
#include "engine/engine_context.hpp"
#include "engine/master/modbus_client.hpp"

namespace brimlet {

using TransportOrError = std::variant<modbus::Client, ProtocolError>;

// "{ip}:{port}", the text the TCP connection's events name it by (an IPv6 address in brackets).
std::string tcp_address(const ModbusConfig& config);

// Emits "connecting", opens the connection within the configured timeout and emits "connect" with the
// time it took, or the failure's event ("timeout" or "error"). A disconnect meanwhile (the master's
// stop_requested) ends the attempt at once. The events name `connection`.
boost::asio::awaitable<TransportOrError> dial_tcp(EventBus& events, const ModbusConfig& config,
                                                  MasterConnection& connection);

// Opens the serial port with the line settings of `serial`, no events. Its packets are kept in `recent`
// when one is given.
boost::asio::awaitable<TransportOrError> open_rtu(const RtuSerialConfig& serial, std::uint8_t unit,
                                                  std::shared_ptr<RecentTraffic> recent = nullptr);

// "serial {port} {baud} {parity}", the detail of a serial connection's "connect" event.
std::string serial_connected_detail(const RtuSerialConfig& serial);

// A new descriptor on the terminal end of the running virtual slave's port, with RTU framing; fails
// with "No virtual slave running" when there is none. Takes the slave slot's lock for the duplication
// only. Its packets are kept in `recent`.
boost::asio::awaitable<Result<modbus::Client>> open_virtual(EngineContext& context, std::uint8_t unit,
                                                            std::shared_ptr<RecentTraffic> recent);

// How each kind of connection comes back after its transport failed, with the events a user sees:
// the loss as an "error" naming the device and the reason, then the reconnection's own events, all
// tagged with the master connection's name. A connection that was removed meanwhile stays dead.
Redial tcp_redial(EngineContext& context, const std::shared_ptr<MasterConnection>& connection,
                  const ModbusConfig& config);
Redial serial_redial(EngineContext& context, const MasterConnection& connection, const RtuSerialConfig& serial,
                     std::uint8_t unit);
Redial virtual_redial(EngineContext& context, const MasterConnection& connection, std::uint8_t unit);

}  // namespace brimlet
