#include "engine/slave/slave_commands.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/core/json_write.hpp"
#include "engine/core/records.hpp"
#include "engine/core/serial_port.hpp"
#include "engine/core/socket_address.hpp"
#include "engine/slave/slave_servers.hpp"
#include "engine/slave/slave_table_commands.hpp"
#include "engine/slave/unit_arg.hpp"
#include "engine/slave/virtual_port.hpp"
#include "modbus/server_rtu.hpp"
#include "modbus/transport_serial.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

// What every start makes: a fresh all-zero store, its log queue, the stop handle of its server and the
// signal that the server has ended.
struct NewSlave {
  explicit NewSlave(std::uint16_t register_count)
      : store(std::make_shared<SlaveState>(register_count)), log(SlaveLogQueue::make()) {}
  SharedSlaveState store;
  std::shared_ptr<SlaveUnits> units = std::make_shared<SlaveUnits>();
  SlaveLogQueue::Pair log;
  std::shared_ptr<ConnectionCount> clients;  // TCP only
  async::StopSource stop;
  async::StopSource ended;  // moves into the server task
  async::StopToken ended_token = ended.token();

  // The connections of a TCP slave, each change sent as "slave-clients". Connections that outlive the
  // engine's close end with the slot, unreported: nobody may be told any more.
  static std::shared_ptr<ConnectionCount> counted(EventBus& events, const std::shared_ptr<SlaveSlot>& slot) {
    return std::make_shared<ConnectionCount>([&events, slot = std::weak_ptr(slot)](std::size_t count) {
      if (slot.lock()) events.emit("slave-clients", nlohmann::json{{"count", count}});
    });
  }

  // The request service of this slave; its lines are made while an interface listens.
  SlaveService service(EventBus& events) const {
    return SlaveService(store, log.sender, [&events] { return events.has_listeners(); });
  }
};

// Waits until a server told to stop has closed its listener, connections or port.
awaitable<void> wait_ended(std::optional<async::StopToken> ended) {
  if (ended) co_await ended->wait();
}

// Makes the new slave current. The replaced stop handle is dropped, which ends the old server task; the
// old forwarder goes on until the old queue's last line is out. Returns once the old server has closed
// its connections: their masters connect again, to the new slave.
// `also` changes more of the slot under the same hold of its lock.
awaitable<void> install(SlaveSlot& slot, NewSlave& slave, std::optional<std::uint8_t> own_unit,
                        std::function<void(SlaveServerState&)> also = {}) {
  std::optional<async::StopToken> replaced;
  {
    auto guard = co_await slot.mutex.lock();
    if (also) also(slot.state);
    // A simulation writes into the store of the slave it was started on: it ends with that slave.
    stop_simulations(slot);
    slot.state.store = slave.store;
    slot.state.own_unit = own_unit;
    slot.state.units = slave.units;
    slot.state.clients = slave.clients;
    slot.state.stop_tx = std::move(slave.stop);
    replaced = std::exchange(slot.state.server_ended, slave.ended_token);
  }
  co_await wait_ended(std::move(replaced));
}

Failure not_running() { return fail("Slave not running"); }

// The optional "unitId" of a start: absent or null answers every unit identifier.
struct UnitArg {
  std::optional<std::uint8_t> unit;
  std::optional<Failure> error;
};
UnitArg start_unit_arg(const Args& args) {
  auto unit = args.get_or<std::optional<std::uint32_t>>("unitId", std::nullopt);
  if (!unit) return {};
  if (*unit < 1 || *unit > modbus::kMaxRtuSlaveAddress)
    return {{}, fail("Unit id " + std::to_string(*unit) + " out of range: a slave's unit id is 1 to 247")};
  return {static_cast<std::uint8_t>(*unit), {}};
}

// How engine_state reports it: the unit served, or null for every unit.
nlohmann::json unit_json(const UnitArg& unit) {
  return unit.unit ? nlohmann::json(*unit.unit) : nlohmann::json(nullptr);
}

// Sized once: grown value by value, an array of 65,535 registers is moved up to 17 times.
// Up to 65,535 numbers: written straight into text, never a tree of JSON values.
JsonText registers_json(const std::vector<std::uint16_t>& words) {
  JsonText json{"["};
  json.text.reserve(words.size() * 6 + 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) json.text += ',';
    json_write::number(json.text, words[i]);
  }
  json.text += ']';
  return json;
}

}  // namespace

void register_slave_commands(CommandTable& table, EngineContext& context, ResponderWrap wrap) {
  auto slot = context.state.slave;
  // The commands run on the engine's pool; the servers, their connections and forwarders on the
  // slave's own loop.
  auto pool = context.executor;
  auto executor = slot->state.runtime.executor();
  EventBus& events = context.events;
  register_slave_table_commands(table, context);

  add_async(table, pool, "slave_start", {{"config"}, optional_param("unitId")}, [=, &events](Args args) -> awaitable<CommandResult> {
    auto config = args.get<SlaveConfig>("config");
    // The bind address field holds only an address: an IPv6 one may come with or without brackets.
    auto unit = start_unit_arg(args);
    if (unit.error) co_return *unit.error;
    auto bind = parse_ip_address(config.bind_addr);
    if (!bind) co_return fail("Invalid bind address '" + config.bind_addr + "': " + bind.error());
    const auto endpoint = std::optional<asio::ip::tcp::endpoint>(std::in_place, *bind, config.port);

    // The new listener exists before the old slave is replaced: a port in use leaves it running.
    asio::ip::tcp::acceptor listener(executor);
    boost::system::error_code ec;
    listener.open(endpoint->protocol(), ec);
    if (!ec) listener.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) listener.bind(*endpoint, ec);
    if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) co_return fail(ec.message());

    NewSlave slave(config.register_count);
    slave.clients = NewSlave::counted(events, slot);
    SlaveService service = slave.service(events);
    spawn_tcp_slave(executor, std::move(listener), std::move(service), unit.unit, slave.units, slave.clients, wrap,
                    slave.stop.token(), slave.log.sender, std::move(slave.ended));
    co_await install(*slot, slave, unit.unit, [&](SlaveServerState&) {
      slot->description.set({{"transport", "tcp"},
                             {"address", host_and_port(bind->to_string(), config.port)},
                             {"registerCount", config.register_count},
                             {"unitId", unit_json(unit)}});
    });
    // A slave that replaced another starts with none of its masters.
    events.emit("slave-clients", nlohmann::json{{"count", slave.clients->value()}});
    spawn_slave_log_forwarder(executor, std::move(slave.log.receiver), events, pool);
    co_return nullptr;
  });

  add_async(table, pool, "slave_start_rtu", {{"serialConfig"}, {"registerCount"}, optional_param("unitId")},
            [=, &events](Args args) -> awaitable<CommandResult> {
    auto serial = args.get<RtuSerialConfig>("serialConfig");
    auto register_count = args.get<std::uint16_t>("registerCount");
    auto unit = start_unit_arg(args);
    if (unit.error) co_return *unit.error;
    LineSettings line{serial.baud_rate, serial.data_bits >= 5 && serial.data_bits <= 7 ? serial.data_bits : 8u,
                      serial.stop_bits == 2 ? 2u : 1u, serial.parity};
    auto port = open_serial_port(executor, serial.port_name, line);
    if (!port) co_return Failure{port.error()};

    NewSlave slave(register_count);
    SlaveService service = slave.service(events);
    RtuSlaveLines lines{"RTU slave started on " + serial.port_name + " @ " + std::to_string(serial.baud_rate) + " baud",
                        "RTU server stopped", "Modbus RTU slave server started on " + serial.port_name,
                        "RTU slave server stopped"};
    spawn_rtu_slave(executor, modbus::make_serial_stream(std::move(*port)), serial.baud_rate, std::move(service),
                    unit.unit, slave.units, wrap, slave.stop.token(), slave.log.sender, std::move(lines), std::move(slave.ended));
    co_await install(*slot, slave, unit.unit, [&](SlaveServerState&) {
      slot->description.set({{"transport", "rtu"},
                             {"path", serial.port_name},
                             {"registerCount", register_count},
                             {"unitId", unit_json(unit)}});
    });
    spawn_slave_log_forwarder(executor, std::move(slave.log.receiver), events, pool);
    co_return nullptr;
  });

  add_async(table, pool, "slave_start_rtu_virtual", {{"registerCount"}, optional_param("unitId")},
            [=, &events](Args args) -> awaitable<CommandResult> {
              auto register_count = args.get<std::uint16_t>("registerCount");
              auto unit = start_unit_arg(args);
              if (unit.error) co_return *unit.error;
              auto pty = open_pseudo_terminal();
              if (!pty) co_return Failure{pty.error()};
              auto controlling = adopt_descriptor(executor, std::move(pty->controlling));
              if (!controlling) co_return Failure{controlling.error()};

              NewSlave slave(register_count);
              SlaveService service = slave.service(events);
              RtuSlaveLines lines{"Virtual RTU slave started at " + pty->path, "Virtual RTU server stopped",
                                  "Virtual RTU slave started at " + pty->path, "Virtual RTU slave stopped"};
              spawn_rtu_slave(executor, modbus::make_descriptor_stream(std::move(*controlling)), 0, std::move(service),
                              unit.unit, slave.units, wrap, slave.stop.token(), slave.log.sender, std::move(lines),
                              std::move(slave.ended));
              co_await install(*slot, slave, unit.unit, [&](SlaveServerState& state) {
                state.virtual_fd = std::move(pty->terminal);
                state.virtual_path = pty->path;
                slot->description.set({{"transport", "rtu_virtual"},
                                       {"path", pty->path},
                                       {"registerCount", register_count},
                                       {"unitId", unit_json(unit)}});
              });
              spawn_slave_log_forwarder(executor, std::move(slave.log.receiver), events, pool);
              co_return pty->path;
            });

  add_async(table, pool, "slave_stop", Params{}, [slot](Args) -> awaitable<CommandResult> {
    std::optional<async::StopToken> ended;
    {
      auto guard = co_await slot->mutex.lock();
      stop_simulations(*slot);
      if (slot->state.stop_tx) slot->state.stop_tx->request_stop();
      slot->state.stop_tx.reset();
      ended = std::exchange(slot->state.server_ended, std::nullopt);
      slot->state.virtual_fd.reset();
      slot->state.virtual_path.reset();
      slot->state.store.reset();
      slot->state.units.reset();
      slot->state.own_unit.reset();
      slot->state.clients.reset();
      slot->description.set(nullptr);
    }
    // Once this returns, no master is answered from the stopped slave's store any more.
    co_await wait_ended(std::move(ended));
    co_return nullptr;
  });

  add_async(table, pool, "slave_read_registers", {{"start"}, {"count"}, unit_param()},
            [slot](Args args) -> awaitable<TextCommandResult> {
    auto start = args.get<std::uint16_t>("start");
    auto count = args.get<std::uint16_t>("count");
    const auto unit = unit_arg(args);
    std::vector<std::uint16_t> words;
    {
      auto guard = co_await slot->mutex.lock();
      if (!slot->state.store) co_return not_running();
      auto store = slot->state.store_for(unit);
      if (!store) co_return unit_not_served(*unit);
      words = store->range_copy(start, count);
    }
    co_return registers_json(words);
  });

  add_async(table, pool, "slave_write_register", {{"address"}, {"value"}, unit_param()},
            [slot](Args args) -> awaitable<CommandResult> {
    auto address = args.get<std::uint16_t>("address");
    auto value = args.get<std::uint16_t>("value");
    const auto unit = unit_arg(args);
    auto guard = co_await slot->mutex.lock();
    if (!slot->state.store) co_return not_running();
    auto store = slot->state.store_for(unit);
    if (!store) co_return unit_not_served(*unit);
    if (!store->write_single(address, value))
      co_return fail("Address " + std::to_string(address) + " out of range");
    co_return nullptr;
  });
}

}  // namespace brimlet
