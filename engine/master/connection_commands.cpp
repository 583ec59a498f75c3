#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/core/hex.hpp"
#include "engine/core/tcp_event.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/connection_list.hpp"
#include "engine/master/dial.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;
using namespace std::chrono_literals;

namespace {

constexpr auto kVirtualTimeoutMs = 5000;
constexpr int kSerialOpenAttempts = 5;
constexpr auto kSerialRetryPause = 500ms;
constexpr auto kSlotWaitBeforeRtu = 500ms;

// Gives a new client its traffic sink and forwarder, then installs it.
awaitable<void> install_with_traffic(EngineContext& context, MasterConnection& connection,
                                     std::shared_ptr<ModbusClient> client) {
  auto [sender, receiver] = TrafficSink::make();
  client->set_traffic_channel(std::move(sender), [&events = context.events] { return events.has_listeners(); });
  spawn_traffic_forwarder(context.executor, std::move(receiver), context.events, connection.name);
  co_await install_client(*connection.client, std::move(client));
}

// The connection a connecting command works on, made when it is new, and counted as connecting while
// the command runs.
class Connecting {
 public:
  explicit Connecting(std::shared_ptr<MasterConnection> connection) : connection_(std::move(connection)) {
    ++connection_->connecting;
  }
  Connecting(const Connecting&) = delete;
  Connecting& operator=(const Connecting&) = delete;
  ~Connecting() { --connection_->connecting; }
  MasterConnection& operator*() const { return *connection_; }
  MasterConnection* operator->() const { return connection_.get(); }
  const std::shared_ptr<MasterConnection>& shared() const { return connection_; }

 private:
  std::shared_ptr<MasterConnection> connection_;
};

// After a connecting command installed its client: false when the connection was disconnected and
// removed meanwhile, in which case the client is taken down again.
awaitable<bool> still_wanted(MasterConnections& connections, MasterConnection& connection) {
  if (connections.holds(connection)) co_return true;
  if (auto client = co_await take_client(*connection.client)) co_await client->disconnect();
  connection.description->set(nullptr);
  co_return false;
}

bool worth_retrying(const std::string& error) {
  std::string lower = error;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"busy", "lock", "serial"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// connect_rtu's optional arguments beside the line settings.
struct RtuOptions {
  RequestSettings requests;
  Endianness endianness = Endianness::big;
  bool traffic = false;  // traffic log and connection events, as TCP connections have them
};

RtuOptions read_rtu_options(const Args& args) {
  try {
    const json_read::ObjectReader fields(args.raw());
    RtuOptions o;
    o.requests = json_read::read_request_settings(fields, kArgumentSettingKeys);
    o.endianness = fields.optional("endianness", o.endianness);
    o.traffic = fields.optional("traffic", o.traffic);
    return o;
  } catch (const json_read::ReadError& e) {
    throw InvocationError(std::string("invalid argument: ") + e.what());
  }
}

}  // namespace

void register_connection_commands(CommandTable& table, EngineContext& context) {
  auto* ctx = &context;
  MasterConnections& connections = context.state.master;

  add_async(table, context.executor, "connect", {{"config"}, connection_param()},
            [ctx, &connections](Args args) -> awaitable<CommandResult> {
              auto config = args.get<ModbusConfig>("config");
              auto opened_connection = connections.open(connection_argument(args));
              if (!opened_connection) co_return Failure{opened_connection.error()};
              Connecting master(std::move(*opened_connection));
              master->stop_requested->store(false);
              auto opened = co_await dial_tcp(ctx->events, config, *master);
              if (auto* error = std::get_if<ProtocolError>(&opened)) {
                co_await drop_dead_client(*master->client);
                master->description->set(nullptr);
                co_return fail(error->display());
              }
              auto client =
                  std::make_shared<ModbusClient>(std::get<0>(std::move(opened)), config.requests, config.endianness,
                                                 tcp_redial(*ctx, master.shared(), config));
              co_await install_with_traffic(*ctx, *master, std::move(client));
              master->description->set(
                  {{"transport", "tcp"}, {"address", tcp_address(config)}, {"config", args.raw().at("config")}});
              if (!co_await still_wanted(connections, *master)) co_return fail("Disconnected");
              co_return nlohmann::json(nullptr);
            });

  add_async(table, context.executor, "connect_rtu",
            {{"serialConfig"},
             {"unitId"},
             optional_param(kArgumentSettingKeys.timeout),
             optional_param(kArgumentSettingKeys.retries),
             optional_param(kArgumentSettingKeys.request_delay),
             optional_param(kArgumentSettingKeys.max_registers),
             optional_param("endianness"),
             optional_param("traffic"),
             connection_param()},
            [ctx, &connections](Args args) -> awaitable<CommandResult> {
              auto serial = args.get<RtuSerialConfig>("serialConfig");
              auto unit = args.get<std::uint8_t>("unitId");
              const auto options = read_rtu_options(args);
              auto opened_connection = connections.open(connection_argument(args));
              if (!opened_connection) co_return Failure{opened_connection.error()};
              Connecting master(std::move(*opened_connection));

              // Take the previous connection down first, unless its slot stays busy for too long.
              master->description->set(nullptr);
              if (auto guard = co_await master->client->mutex.try_lock_for(kSlotWaitBeforeRtu)) {
                if (auto previous = std::exchange(master->client->client, nullptr)) co_await previous->disconnect();
              }
              master->stop_requested->store(false);

              for (int attempt = 1;; ++attempt) {
                auto opened = co_await open_rtu(serial, unit, master->traffic);
                if (opened.index() == 0) {
                  auto client = std::make_shared<ModbusClient>(std::get<0>(std::move(opened)), options.requests,
                                                               options.endianness,
                                                               serial_redial(*ctx, *master, serial, unit));
                  if (options.traffic) {
                    emit_tcp(ctx->events, master->name, "connect", serial_connected_detail(serial));
                    co_await install_with_traffic(*ctx, *master, std::move(client));
                  } else {
                    co_await install_client(*master->client, std::move(client));
                  }
                  master->description->set({{"transport", "rtu"},
                                            {"address", serial.port_name},
                                            {"config",
                                             {{"serialConfig", args.raw().at("serialConfig")},
                                              {"unitId", unit},
                                              {"timeoutMs", options.requests.timeout_ms},
                                              {"retries", options.requests.retries},
                                              {"requestDelayMs", options.requests.request_delay_ms},
                                              {"maxRegisters", options.requests.max_registers},
                                              {"endianness", options.endianness},
                                              {"traffic", options.traffic}}}});
                  if (!co_await still_wanted(connections, *master)) co_return fail("Disconnected");
                  co_return nlohmann::json(nullptr);
                }
                auto text = std::get<1>(opened).display();
                const bool last =
                    attempt == kSerialOpenAttempts || !worth_retrying(text) || master->stop_requested->load();
                if (last) {
                  if (options.traffic) emit_tcp(ctx->events, master->name, "error", serial.port_name + ": " + text);
                  co_return fail(text);
                }
                asio::steady_timer pause(co_await asio::this_coro::executor, kSerialRetryPause);
                co_await pause.async_wait(asio::use_awaitable);
              }
            });

  add_async(table, context.executor, "connect_rtu_virtual", {{"unitId"}, connection_param()},
            [ctx, &connections](Args args) -> awaitable<CommandResult> {
              auto unit = args.get<std::uint8_t>("unitId");
              auto opened_connection = connections.open(connection_argument(args));
              if (!opened_connection) co_return Failure{opened_connection.error()};
              Connecting master(std::move(*opened_connection));
              master->stop_requested->store(false);
              auto opened = co_await open_virtual(*ctx, unit, master->traffic);
              if (!opened) {
                co_await drop_dead_client(*master->client);
                master->description->set(nullptr);
                co_return Failure{opened.error()};
              }
              RequestSettings requests;
              requests.timeout_ms = kVirtualTimeoutMs;
              auto client = std::make_shared<ModbusClient>(std::move(*opened), requests, Endianness::big,
                                                           virtual_redial(*ctx, *master, unit));
              emit_tcp(ctx->events, master->name, "connect", "virtual PTY");
              co_await install_with_traffic(*ctx, *master, std::move(client));
              master->description->set(
                  {{"transport", "rtu_virtual"}, {"address", "virtual PTY"}, {"config", {{"unitId", unit}}}});
              if (!co_await still_wanted(connections, *master)) co_return fail("Disconnected");
              co_return nlohmann::json(nullptr);
            });

  add_async(table, context.executor, "list_connections", Params{},
            [&connections](Args) -> awaitable<CommandResult> { co_return co_await describe_connections(connections); });

  // Never fails; a named connection is removed, the default one stays (empty).
  add_async(table, context.executor, "disconnect", {connection_param()},
            [ctx, &connections](Args args) -> awaitable<CommandResult> {
              const auto name = connection_argument(args);
              if (auto master = connections.find(name)) {
                connections.remove(master);
                co_await disconnect_connection(*master);
              }
              emit_tcp(ctx->events, name, "disconnect", "Client disconnected");
              co_return nlohmann::json(nullptr);
            });

  // A connection's recent traffic as a pcapng file, its bytes in hexadecimal; still there after its
  // disconnect.
  add_sync(table, "traffic_export_pcapng", {connection_param()}, [&connections](const Args& args) -> CommandResult {
    const auto name = connection_argument(args);
    auto traffic = connections.traffic(name);
    if (!traffic) return fail("No connection named '" + name + "'");
    auto file = traffic->to_pcapng();
    if (!file) return fail(file.error());
    return nlohmann::json{
        {"pcapng", to_hex(std::span(reinterpret_cast<const std::uint8_t*>(file->data()), file->size()))}};
  });
}

}  // namespace brimlet
