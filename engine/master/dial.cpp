#include "engine/master/dial.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/capture/traffic_capture.hpp"
#include "engine/core/async/notify.hpp"
#include "engine/core/serial_port.hpp"
#include "engine/core/socket_address.hpp"
#include "engine/core/tcp_event.hpp"
#include "modbus/transport_serial.hpp"
#include "modbus/transport_tcp.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr const char* kVirtualTarget = "virtual PTY";

using Clock = std::chrono::steady_clock;

long long millis_since(Clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

std::string elapsed_text(long long ms) {
  if (ms < 1000) return std::to_string(ms) + "ms";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(ms) / 1000.0);
  return buf;
}

// The event of a failed connection attempt, chosen by the words of its error text.
void report_failure(EventBus& events, const std::string& connection, const std::string& target,
                    const std::string& error, long long ms) {
  auto contains = [&](const char* word) { return error.find(word) != std::string::npos; };
  if (contains("timeout") || contains("Timeout")) {
    emit_tcp(events, connection, "timeout", target + " (" + std::to_string(ms) + "ms)");
  } else if (contains("refused")) {
    emit_tcp(events, connection, "error", "Connection refused: " + target);
  } else if (contains("reset")) {
    emit_tcp(events, connection, "error", "Connection reset: " + target);
  } else {
    emit_tcp(events, connection, "error", target + ": " + error);
  }
}

awaitable<TransportOrError> open_tcp(const ModbusConfig& config, const std::string& address,
                                     MasterConnection& master) {
  auto ip = parse_ip_address(config.ip);
  if (!ip) co_return ProtocolError::invalid_config("Invalid address '" + address + "': " + ip.error());
  const asio::ip::tcp::endpoint endpoint(*ip, config.port);
  const auto limit = std::chrono::milliseconds(config.requests.timeout_ms);
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(executor);
  // Runs on the command's strand, so the race's losers are cancelled on the thread that runs it.
  asio::steady_timer timer(executor, limit);
  auto outcome = co_await (socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                           master.stop_signal->wait_for(*master.stop_requested));
  if (outcome.index() == 1)
    co_return ProtocolError::timeout("No connection within " + std::to_string(limit.count()) + " ms");
  if (outcome.index() == 2) co_return ProtocolError::connection_failed("Cancelled by disconnect");
  if (auto error = std::get<0>(std::get<0>(outcome))) co_return ProtocolError::connection_failed(error.message());
  co_return modbus::Client::tcp(captured_tcp_stream(std::move(socket), master.traffic), config.unit_id);
}

// A ProtocolError's message, or a plain failure's text: the reason shown after "Connection lost: ".
Result<modbus::Client> as_result(TransportOrError opened) {
  if (auto* error = std::get_if<ProtocolError>(&opened)) return fail(error->message());
  return std::get<0>(std::move(opened));
}

// Emits the loss of the device named `target`.
std::function<void(const std::string&)> report_loss(EventBus& events, std::string connection, std::string target) {
  return [&events, connection = std::move(connection), target = std::move(target)](const std::string& reason) {
    emit_tcp(events, connection, "error", target + ": Connection lost: " + reason);
  };
}

}  // namespace

std::string tcp_address(const ModbusConfig& config) { return host_and_port(config.ip, config.port); }

awaitable<TransportOrError> dial_tcp(EventBus& events, const ModbusConfig& config, MasterConnection& connection) {
  const auto address = tcp_address(config);
  emit_tcp(events, connection.name, "connecting", address);
  const auto started = Clock::now();
  auto opened = co_await open_tcp(config, address, connection);
  const auto ms = millis_since(started);
  if (auto* error = std::get_if<ProtocolError>(&opened)) {
    report_failure(events, connection.name, address, error->display(), ms);
  } else {
    emit_tcp(events, connection.name, "connect", address + " (" + elapsed_text(ms) + ")");
  }
  co_return opened;
}

std::string serial_connected_detail(const RtuSerialConfig& serial) {
  return "serial " + serial.port_name + " " + std::to_string(serial.baud_rate) + " " +
         std::string(to_name(serial.parity));
}

awaitable<TransportOrError> open_rtu(const RtuSerialConfig& serial, std::uint8_t unit,
                                     std::shared_ptr<RecentTraffic> recent) {
  // The system's open would stop at a NUL and open another device than the one named.
  if (serial.port_name.find('\0') != std::string::npos)
    co_return ProtocolError::invalid_config("Invalid port name '" + serial.port_name + "': contains a NUL character");
  LineSettings line{serial.baud_rate, serial.data_bits == 7 ? 7u : 8u, serial.stop_bits == 2 ? 2u : 1u, serial.parity};
  auto port = open_serial_port(co_await asio::this_coro::executor, serial.port_name, line);
  if (!port) co_return ProtocolError::connection_failed("Serial open failed: " + port.error());
  co_return modbus::Client::rtu(captured_rtu_stream(modbus::make_serial_stream(std::move(*port)), std::move(recent)), unit,
                                 serial.baud_rate);
}

awaitable<Result<modbus::Client>> open_virtual(EngineContext& context, std::uint8_t unit,
                                               std::shared_ptr<RecentTraffic> recent) {
  UniqueFd duplicate;
  {
    auto& slot = *context.state.slave;
    auto guard = co_await slot.mutex.lock();
    if (!slot.state.virtual_fd) co_return fail("No virtual slave running");
    // The slave keeps its own descriptor; the master gets a duplicate.
    duplicate.reset(::fcntl(slot.state.virtual_fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!duplicate) co_return fail(std::strerror(errno));
  }
  auto descriptor = adopt_descriptor(context.executor, std::move(duplicate));
  if (!descriptor) co_return fail("SerialStream from fd failed: " + descriptor.error());
  co_return modbus::Client::rtu(captured_rtu_stream(modbus::make_descriptor_stream(std::move(*descriptor)), std::move(recent)), unit, 0);
}

Redial tcp_redial(EngineContext& context, const std::shared_ptr<MasterConnection>& connection,
                  const ModbusConfig& config) {
  // Weak: the connection holds the client that holds this.
  auto open = [&events = context.events, weak = std::weak_ptr(connection),
               config]() -> awaitable<Result<modbus::Client>> {
    auto held = weak.lock();
    if (!held) co_return fail("Disconnected");
    auto opened = co_await dial_tcp(events, config, *held);
    co_return as_result(std::move(opened));
  };
  return {std::move(open), report_loss(context.events, connection->name, tcp_address(config))};
}

Redial serial_redial(EngineContext& context, const MasterConnection& master, const RtuSerialConfig& serial,
                     std::uint8_t unit) {
  auto open = [&events = context.events, connection = master.name, traffic = master.traffic, serial,
               unit]() -> awaitable<Result<modbus::Client>> {
    emit_tcp(events, connection, "connecting", serial.port_name);
    const auto started = Clock::now();
    auto opened = co_await open_rtu(serial, unit, traffic);
    const auto ms = millis_since(started);
    if (auto* error = std::get_if<ProtocolError>(&opened)) {
      report_failure(events, connection, serial.port_name, error->display(), ms);
    } else {
      emit_tcp(events, connection, "connect", serial_connected_detail(serial));
    }
    co_return as_result(std::move(opened));
  };
  return {std::move(open), report_loss(context.events, master.name, serial.port_name)};
}

Redial virtual_redial(EngineContext& context, const MasterConnection& master, std::uint8_t unit) {
  auto open = [&context, connection = master.name, traffic = master.traffic,
               unit]() -> awaitable<Result<modbus::Client>> {
    auto opened = co_await open_virtual(context, unit, traffic);
    if (opened) {
      emit_tcp(context.events, connection, "connect", kVirtualTarget);
    } else {
      emit_tcp(context.events, connection, "error", std::string(kVirtualTarget) + ": " + opened.error());
    }
    co_return opened;
  };
  return {std::move(open), report_loss(context.events, master.name, kVirtualTarget)};
}

}  // namespace brimlet
