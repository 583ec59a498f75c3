#include "engine/fleet/fleet.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/capture/traffic_capture.hpp"
#include "engine/core/dev_log.hpp"
#include "engine/core/spawn.hpp"
#include "engine/fleet/fleet_session.hpp"
#include "engine/slave/virtual_port.hpp"
#include "modbus/server_rtu.hpp"
#include "modbus/server_tcp.hpp"
#include "modbus/transport_serial.hpp"

namespace brimlet {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// What an endpoint serves on, opened before anything starts.
struct Opened {
  std::optional<asio::ip::tcp::acceptor> listener;
  std::optional<asio::serial_port> serial;
  std::optional<asio::posix::stream_descriptor> controlling;  // of a virtual port
  UniqueFd terminal;                                          // of a virtual port
  std::optional<std::string> link;                            // of a virtual port, pointing at `address`
  unsigned baud = 0;
  std::string address;
};

std::string host_text(const asio::ip::address& a) { return a.is_v6() ? "[" + a.to_string() + "]" : a.to_string(); }

Result<Opened> open(const asio::any_io_executor& executor, const Transport& transport) {
  Opened opened;
  if (const auto* tcp = std::get_if<TcpTransport>(&transport)) {
    auto where = host_text(tcp->endpoint.address()) + ":" + std::to_string(tcp->endpoint.port());
    asio::ip::tcp::acceptor listener(executor);
    boost::system::error_code ec;
    listener.open(tcp->endpoint.protocol(), ec);
    if (!ec) listener.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) listener.bind(tcp->endpoint, ec);
    if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("cannot listen on " + where + ": " + ec.message());
    auto bound = listener.local_endpoint(ec);
    opened.address = host_text(bound.address()) + ":" + std::to_string(bound.port());
    opened.listener.emplace(std::move(listener));
    return opened;
  }
  if (const auto* serial = std::get_if<SerialTransport>(&transport)) {
    auto port = open_serial_port(executor, serial->path, serial->line);
    if (!port) return fail("cannot open " + serial->path + ": " + port.error());
    opened.serial.emplace(std::move(*port));
    opened.baud = serial->line.baud_rate;
    opened.address = serial->path;
    return opened;
  }
  auto pty = open_pseudo_terminal();
  if (!pty) return fail("cannot create a virtual serial port: " + pty.error());
  const auto& access = std::get<VirtualTransport>(transport).access;
  if (auto exposed = expose_terminal(*pty, access); !exposed) return fail(exposed.error());
  opened.link = access.link;
  asio::posix::stream_descriptor controlling(executor);
  boost::system::error_code ec;
  controlling.assign(pty->controlling.release(), ec);
  if (ec) return fail("cannot create a virtual serial port: " + ec.message());
  opened.controlling.emplace(std::move(controlling));
  opened.terminal = std::move(pty->terminal);
  opened.address = pty->path;
  return opened;
}

// Without a coroutine of its own: a fleet keeps thousands of listeners, and a coroutine frame for each
// would cost more than the listener. Starts on the loop, as everything the fleet serves does.
void serve_listener(asio::ip::tcp::acceptor listener, const FleetEndpoint& endpoint) {
  auto executor = listener.get_executor();
  asio::post(executor, [listener = std::move(listener), &endpoint]() mutable {
    modbus::ResponderFactory factory = [&endpoint] { return FleetSession::responder(endpoint); };
    modbus::ErrorReport report = [](const std::string& e) { dev_log("Fleet connection error: ", e); };
    modbus::start_serving_tcp(std::move(listener), std::move(factory), std::move(report), capture_tcp_connections(),
                              [](std::exception_ptr escaped, boost::system::error_code ec) {
                                if (escaped) log_escaped("fleet listener", escaped);
                                dev_log("Fleet listener ended: ", ec.message());
                              });
  });
}

asio::awaitable<void> serve_line(std::unique_ptr<modbus::ByteStream> stream, unsigned baud,
                                 const FleetEndpoint& endpoint) {
  // A named local: g++ 12 may destroy an aggregate temporary passed into a coroutine twice.
  modbus::Responder responder = FleetSession::responder(endpoint);
  stream = captured_rtu_stream(std::move(stream));
  auto ec = co_await modbus::serve_rtu(std::move(stream), std::move(responder), baud);
  dev_log("Fleet serial line ended: ", ec.message());
}

// The devices of one tick period share one timer. Ticks that fall behind fire at once until the timer
// has caught up, so a device's tick count follows the time it has run.
asio::awaitable<void> tick_devices(std::vector<FleetDevice*> devices, std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now() + period;
  for (;;) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    next += period;
    for (auto* device : devices) {
      if (device->stopped) continue;
      for (auto& unit : device->units) unit.tick();
      ++device->ticks;
    }
  }
}

json counters_json(const FaultCounters& counters) { return counters; }

}  // namespace

void to_json(json& j, const ReadyDevice& d) {
  j = {{"name", d.name},       {"template", d.template_id}, {"transport", d.transport},
       {"address", d.address}, {"units", d.units},          {"tick", d.tick.count()},
       {"seed", d.seed}};
}

Fleet::Fleet(FleetSpec spec, std::chrono::microseconds gather) : spec_(std::move(spec)), loop_(gather) {}

Fleet::~Fleet() { stop(); }

void Fleet::stop() {
  loop_.stop();
  for (const auto& [link, target] : links_) remove_terminal_link(link, target);
  links_.clear();
}

Result<std::unique_ptr<Fleet>> Fleet::start(FleetSpec spec, std::chrono::microseconds gather, RequestLogFile* log) {
  std::unique_ptr<Fleet> fleet(new Fleet(std::move(spec), gather));
  const auto executor = fleet->loop_.executor();
  const auto& fleet_spec = fleet->spec_;

  // Everything is opened first; a failure closes what was opened (these locals go before `fleet`).
  std::vector<Opened> opened;
  for (const auto& endpoint : fleet_spec.endpoints) {
    auto one = open(executor, endpoint.transport);
    if (!one) {
      for (const auto& at : opened)
        if (at.link) remove_terminal_link(*at.link, at.address);
      return fail("device \"" + fleet_spec.devices[endpoint.devices.front()].name + "\": " + one.error());
    }
    if (one->link) fleet->links_.emplace_back(*one->link, one->address);
    opened.push_back(std::move(*one));
  }

  std::map<const SimDeviceProfile*, std::shared_ptr<const SimModel>> models;
  std::map<std::chrono::milliseconds, std::vector<FleetDevice*>> tick_groups;
  for (const auto& spec : fleet_spec.devices) {
    auto device = std::make_unique<FleetDevice>();
    device->spec = &spec;
    auto& model = models[spec.profile.get()];
    if (!model) model = std::make_shared<const SimModel>(*spec.profile);
    device->model = model;
    const auto& at = opened[spec.endpoint];
    device->address = at.address;
    device->set_faults(spec.faults);
    device->log = log;
    device->split_pause = default_split_pause(at.baud);
    device->units.reserve(spec.units.size());
    for (auto id : spec.units) {
      device->units.emplace_back(*device, id, spec.seed);
      // The first tick comes at once, as the interface's simulation's does.
      device->units.back().tick();
    }
    device->ticks = 1;
    tick_groups[spec.tick].push_back(device.get());
    fleet->devices_.push_back(std::move(device));
  }

  for (std::size_t e = 0; e < fleet_spec.endpoints.size(); ++e) {
    auto endpoint = std::make_unique<FleetEndpoint>();
    endpoint->loop = &fleet->loop_;
    for (auto d : fleet_spec.endpoints[e].devices)
      for (auto& unit : fleet->devices_[d]->units) endpoint->units.add(unit.id(), &unit);
    fleet->endpoints_.push_back(std::move(endpoint));
  }

  for (std::size_t e = 0; e < opened.size(); ++e) {
    auto& at = opened[e];
    const auto& endpoint = *fleet->endpoints_[e];
    if (at.listener) {
      serve_listener(std::move(*at.listener), endpoint);
    } else if (at.serial) {
      spawn_task(executor, serve_line(modbus::make_serial_stream(std::move(*at.serial)), at.baud, endpoint),
                 "fleet serial line");
    } else {
      spawn_task(executor, serve_line(modbus::make_descriptor_stream(std::move(*at.controlling)), 0, endpoint),
                 "fleet virtual port");
      fleet->virtual_terminals_.push_back(std::move(at.terminal));
    }
  }
  for (auto& [period, devices] : tick_groups)
    spawn_task(executor, tick_devices(std::move(devices), period), "fleet ticks");
  return fleet;
}

ReadyDevice Fleet::ready_device(std::size_t index) const {
  const auto& device = *devices_[index];
  const auto& spec = *device.spec;
  return {spec.name,      spec.profile->id, std::string(transport_kind(spec_.endpoints[spec.endpoint].transport)),
          device.address, spec.units,       spec.tick,
          spec.seed};
}

std::vector<ReadyDevice> Fleet::ready() const {
  std::vector<ReadyDevice> out;
  out.reserve(devices_.size());
  for (std::size_t i = 0; i < devices_.size(); ++i) out.push_back(ready_device(i));
  return out;
}

FleetDevice* Fleet::device(std::string_view name) {
  for (auto& d : devices_)
    if (d->spec->name == name) return d.get();
  return nullptr;
}

json Fleet::status() const {
  json devices = json::array();
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const auto& device = *devices_[i];
    json entry = ready_device(i);
    entry["faults"] = device.faults;
    entry["stopped"] = device.stopped;
    entry["ticks"] = device.ticks;
    FaultCounters total;
    json per_unit = json::array();
    for (const auto& unit : device.units) {
      const auto unit_counters = unit.counters();
      total += unit_counters;
      auto counters = counters_json(unit_counters);
      counters["unit"] = unit.id();
      json functions = json::object();
      for (const auto& row : unit.function_counts.rows) {
        json outcomes = json::object();
        for (std::size_t k = 0; k < kRequestOutcomes; ++k)
          outcomes[std::string(to_name(static_cast<RequestOutcome>(k)))] = row.outcomes[k];
        functions[std::to_string(row.function)] = std::move(outcomes);
      }
      counters["functions"] = std::move(functions);
      per_unit.push_back(std::move(counters));
    }
    entry["counters"] = counters_json(total);
    entry["unitCounters"] = std::move(per_unit);
    devices.push_back(std::move(entry));
  }
  return {{"seed", spec_.seed}, {"devices", std::move(devices)}};
}

}  // namespace brimlet
