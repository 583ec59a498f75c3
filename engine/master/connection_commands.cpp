#include <algorithm>
#include <cctype>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/core/tcp_event.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/dial.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;
using namespace std::chrono_literals;

namespace {

constexpr auto kNetworkTimeout = 5000ms;  // TCP and virtual-port connections
constexpr int kSerialOpenAttempts = 5;
constexpr auto kSerialRetryPause = 500ms;
constexpr auto kSlotWaitBeforeRtu = 500ms;

// Gives a new connection its traffic sink and forwarder, then installs it.
awaitable<void> install_with_traffic(EngineContext& context, std::shared_ptr<ModbusClient> client) {
  auto [sender, receiver] = TrafficSink::make();
  client->set_traffic_channel(std::move(sender), [&events = context.events] { return events.has_listeners(); });
  spawn_traffic_forwarder(context.executor, std::move(receiver), context.events);
  co_await install_client(*context.state.master.client, std::move(client));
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
    auto opened = co_await dial_tcp(ctx->events, config, std::nullopt);
    if (auto* error = std::get_if<ProtocolError>(&opened)) {
      co_await drop_dead_client(*master.client);
      master.description->set(nullptr);
      co_return fail(error->display());
    }
    auto client = std::make_shared<ModbusClient>(std::get<0>(std::move(opened)), kNetworkTimeout, config.endianness,
                                                 tcp_redial(*ctx, config, kNetworkTimeout));
    co_await install_with_traffic(*ctx, std::move(client));
    master.description->set({{"transport", "tcp"}, {"config", args.raw().at("config")}});
    co_return nlohmann::json(nullptr);
  });

  add_async(table, context.executor, "connect_rtu", [ctx, &master](Args args) -> awaitable<CommandResult> {
    auto serial = args.get<RtuSerialConfig>("serialConfig");
    auto unit = args.get<std::uint8_t>("unitId");
    auto timeout =
        std::chrono::milliseconds(std::min<std::uint64_t>(args.get_or<std::uint64_t>("timeoutMs", 5000), 1ull << 40));

    // Take the previous connection down first, unless its slot stays busy for too long.
    master.description->set(nullptr);
    if (auto guard = co_await master.client->mutex.try_lock_for(kSlotWaitBeforeRtu)) {
      if (auto previous = std::exchange(master.client->client, nullptr)) co_await previous->disconnect();
    }
    master.stop_requested->store(false);

    for (int attempt = 1;; ++attempt) {
      auto opened = co_await open_rtu(serial, unit);
      if (opened.index() == 0) {
        auto client = std::make_shared<ModbusClient>(std::get<0>(std::move(opened)), timeout, Endianness::big,
                                                     serial_redial(*ctx, serial, unit));
        co_await install_client(*master.client, std::move(client));
        master.description->set({{"transport", "rtu"},
                                 {"config",
                                  {{"serialConfig", args.raw().at("serialConfig")},
                                   {"unitId", unit},
                                   {"timeoutMs", timeout.count()}}}});
        co_return nlohmann::json(nullptr);
      }
      auto text = std::get<1>(opened).display();
      if (attempt == kSerialOpenAttempts || !worth_retrying(text)) co_return fail(text);
      asio::steady_timer pause(co_await asio::this_coro::executor, kSerialRetryPause);
      co_await pause.async_wait(asio::use_awaitable);
    }
  });

  add_async(table, context.executor, "connect_rtu_virtual", [ctx, &master](Args args) -> awaitable<CommandResult> {
    auto unit = args.get<std::uint8_t>("unitId");
    master.stop_requested->store(false);
    auto opened = co_await open_virtual(*ctx, unit);
    if (!opened) {
      co_await drop_dead_client(*master.client);
      master.description->set(nullptr);
      co_return Failure{opened.error()};
    }
    auto client = std::make_shared<ModbusClient>(std::move(*opened), kNetworkTimeout, Endianness::big,
                                                 virtual_redial(*ctx, unit));
    emit_tcp(ctx->events, "connect", "virtual PTY");
    co_await install_with_traffic(*ctx, std::move(client));
    master.description->set({{"transport", "rtu_virtual"}, {"config", {{"unitId", unit}}}});
    co_return nlohmann::json(nullptr);
  });

  add_async(table, context.executor, "disconnect", [ctx, &master](Args) -> awaitable<CommandResult> {
    master.stop_requested->store(true);
    master.stop_signal->notify_all();
    master.description->set(nullptr);
    if (auto client = co_await take_client(*master.client)) co_await client->disconnect();
    emit_tcp(ctx->events, "disconnect", "Client disconnected");
    co_return nlohmann::json(nullptr);
  });
}

}  // namespace brimlet
