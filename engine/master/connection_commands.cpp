#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/core/serial_port.hpp"
#include "engine/core/socket_address.hpp"
#include "engine/core/tcp_event.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"
#include "modbus/transport_serial.hpp"
#include "modbus/transport_tcp.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;
using namespace std::chrono_literals;

namespace {

constexpr auto kNetworkTimeout = 5s;  // TCP and virtual-port connections
constexpr int kSerialOpenAttempts = 5;
constexpr auto kSerialRetryPause = 500ms;
constexpr auto kSlotWaitBeforeRtu = 500ms;

using ClientOrError = std::variant<std::shared_ptr<ModbusClient>, ProtocolError>;

awaitable<ClientOrError> open_tcp(const ModbusConfig& config, const std::string& address) {
  auto endpoint = parse_socket_address(address);
  if (!endpoint) co_return ProtocolError::invalid_config("Invalid address '" + address + "': " + kInvalidSocketAddress);
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  auto [error] = co_await socket.async_connect(*endpoint, asio::as_tuple(asio::use_awaitable));
  if (error) co_return ProtocolError::connection_failed(error.message());
  auto client = modbus::Client::tcp(modbus::make_tcp_stream(std::move(socket)), config.unit_id);
  co_return std::make_shared<ModbusClient>(std::move(client), kNetworkTimeout, config.endianness);
}

std::string elapsed_text(long long ms) {
  if (ms < 1000) return std::to_string(ms) + "ms";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(ms) / 1000.0);
  return buf;
}

void report_connect_failure(EventBus& events, const std::string& address, const std::string& error, long long ms) {
  auto contains = [&](const char* word) { return error.find(word) != std::string::npos; };
  if (contains("timeout") || contains("Timeout")) {
    emit_tcp(events, "timeout", address + " (" + std::to_string(ms) + "ms)");
  } else if (contains("refused")) {
    emit_tcp(events, "error", "Connection refused: " + address);
  } else if (contains("reset")) {
    emit_tcp(events, "error", "Connection reset: " + address);
  } else {
    emit_tcp(events, "error", address + ": " + error);
  }
}

// Gives a new connection its traffic sink and forwarder, then installs it.
awaitable<void> install_with_traffic(EngineContext& context, std::shared_ptr<ModbusClient> client) {
  auto [sender, receiver] = TrafficSink::make();
  client->set_traffic_channel(std::move(sender), [&events = context.events] { return events.has_listeners(); });
  spawn_traffic_forwarder(context.executor, std::move(receiver), context.events);
  co_await install_client(*context.state.master.client, std::move(client));
}

awaitable<ClientOrError> open_rtu(const RtuSerialConfig& serial, std::uint8_t unit, std::chrono::milliseconds timeout) {
  LineSettings line{serial.baud_rate, serial.data_bits == 7 ? 7u : 8u, serial.stop_bits == 2 ? 2u : 1u, serial.parity};
  auto port = open_serial_port(co_await asio::this_coro::executor, serial.port_name, line);
  if (!port) co_return ProtocolError::connection_failed("Serial open failed: " + port.error());
  auto client = modbus::Client::rtu(modbus::make_serial_stream(std::move(*port)), unit, serial.baud_rate);
  co_return std::make_shared<ModbusClient>(std::move(client), timeout, Endianness::big);
}

bool worth_retrying(const std::string& error) {
  std::string lower = error;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"busy", "lock", "serial"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

void register_connection_commands(CommandTable& table, EngineContext& context) {
  auto* ctx = &context;
  MasterState& master = context.state.master;

  add_async(table, context.executor, "connect", [ctx, &master](Args args) -> awaitable<CommandResult> {
    auto config = args.get<ModbusConfig>("config");
    master.stop_requested->store(false);
    const auto address = config.ip + ":" + std::to_string(config.port);
    emit_tcp(ctx->events, "connecting", address);
    const auto started = std::chrono::steady_clock::now();
    auto opened = co_await open_tcp(config, address);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (auto* error = std::get_if<ProtocolError>(&opened)) {
      auto text = error->display();
      report_connect_failure(ctx->events, address, text, ms);
      co_return fail(text);
    }
    emit_tcp(ctx->events, "connect", address + " (" + elapsed_text(ms) + ")");
    co_await install_with_traffic(*ctx, std::get<0>(std::move(opened)));
    co_return nlohmann::json(nullptr);
  });

  add_async(table, context.executor, "connect_rtu", [&master](Args args) -> awaitable<CommandResult> {
    auto serial = args.get<RtuSerialConfig>("serialConfig");
    auto unit = args.get<std::uint8_t>("unitId");
    auto timeout =
        std::chrono::milliseconds(std::min<std::uint64_t>(args.get_or<std::uint64_t>("timeoutMs", 5000), 1ull << 40));

    // Take the previous connection down first, unless its slot stays busy for too long.
    if (auto guard = co_await master.client->mutex.try_lock_for(kSlotWaitBeforeRtu)) {
      if (auto previous = std::exchange(master.client->client, nullptr)) co_await previous->disconnect();
    }
    master.stop_requested->store(false);

    std::shared_ptr<ModbusClient> client;
    for (int attempt = 1;; ++attempt) {
      auto opened = co_await open_rtu(serial, unit, timeout);
      if (opened.index() == 0) {
        client = std::get<0>(std::move(opened));
        break;
      }
      auto text = std::get<1>(opened).display();
      if (attempt == kSerialOpenAttempts || !worth_retrying(text)) co_return fail(text);
      asio::steady_timer pause(co_await asio::this_coro::executor, kSerialRetryPause);
      co_await pause.async_wait(asio::use_awaitable);
    }
    co_await install_client(*master.client, std::move(client));
    co_return nlohmann::json(nullptr);
  });

  add_async(table, context.executor, "connect_rtu_virtual", [ctx, &master](Args args) -> awaitable<CommandResult> {
    auto unit = args.get<std::uint8_t>("unitId");
    master.stop_requested->store(false);
    int duplicate = -1;
    {
      auto& slot = *ctx->state.slave;
      auto guard = co_await slot.mutex.lock();
      if (!slot.state.virtual_fd) co_return fail("No virtual slave running");
      // The slave keeps its own descriptor; the master gets a duplicate.
      duplicate = ::fcntl(slot.state.virtual_fd.get(), F_DUPFD_CLOEXEC, 0);
      if (duplicate < 0) co_return fail(std::strerror(errno));
    }
    asio::posix::stream_descriptor descriptor(ctx->executor);
    boost::system::error_code ec;
    descriptor.assign(duplicate, ec);
    if (ec) {
      ::close(duplicate);
      co_return fail("SerialStream from fd failed: " + ec.message());
    }
    auto protocol = modbus::Client::rtu(modbus::make_descriptor_stream(std::move(descriptor)), unit, 0);
    auto client = std::make_shared<ModbusClient>(std::move(protocol), kNetworkTimeout, Endianness::big);
    emit_tcp(ctx->events, "connect", "virtual PTY");
    co_await install_with_traffic(*ctx, std::move(client));
    co_return nlohmann::json(nullptr);
  });

  add_async(table, context.executor, "disconnect", [ctx, &master](Args) -> awaitable<CommandResult> {
    master.stop_requested->store(true);
    master.stop_signal->notify_all();
    if (auto client = co_await take_client(*master.client)) co_await client->disconnect();
    emit_tcp(ctx->events, "disconnect", "Client disconnected");
    co_return nlohmann::json(nullptr);
  });
}

}  // namespace brimlet
