#include "app/simulate/simulate_wire.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "app/serve_support.hpp"
#include "app/server/interface_server.hpp"
#include "engine/core/dev_log.hpp"
#include "engine/engine.hpp"
#include "engine/fleet/fleet_commands.hpp"
#include "engine/fleet/fleet_metrics.hpp"

namespace brimlet {

namespace net = boost::asio;

struct SimulateWire::Impl {
  // Declared before the io_context so that they outlive the tasks it destroys.
  EventBus events;
  CommandTable commands;
  std::unique_ptr<Engine> engine;
  net::io_context io{1};
  std::unique_ptr<InterfaceServer> server;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> pool;
};

SimulateWire::SimulateWire() : impl_(std::make_unique<Impl>()) {}

SimulateWire::~SimulateWire() { stop(); }

Result<ListenAddress> SimulateWire::start(Fleet& fleet, const ListenAddress& where, const std::string& token,
                                          std::vector<std::string> allowed_hosts, std::function<bool()> healthy,
                                          bool metrics) {
  auto& w = *impl_;
  w.engine = std::make_unique<Engine>(w.io.get_executor(), w.events);
  w.engine->register_simulator_commands(w.commands);
  register_fleet_commands(w.commands, fleet, w.io.get_executor());
  ServerConfig config;
  config.token = token;
  config.allowed_hosts = std::move(allowed_hosts);
  config.healthy = std::move(healthy);
  if (metrics) config.metrics = [&fleet] { return fleet.run_on_loop([&fleet] { return prometheus_text(fleet); }); };
  w.server = std::make_unique<InterfaceServer>(w.io.get_executor(), w.commands, w.events, std::move(config));
  auto bound = w.server->listen(where);
  if (!bound) return bound;
  w.work.emplace(w.io.get_executor());
  const unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < threads; ++i) w.pool.emplace_back([&io = w.io] { run_io(io); });
  return bound;
}

void SimulateWire::stop() {
  auto& w = *impl_;
  if (w.pool.empty()) {
    w.server.reset();
    w.engine.reset();
    return;
  }
  net::co_spawn(w.io, w.engine->close(), net::use_future).wait_for(std::chrono::seconds(2));
  w.server->stop();
  if (!w.server->wait_closed(std::chrono::seconds(1))) dev_log("some wire connections did not close in time");
  w.work.reset();
  w.io.stop();
  for (auto& t : w.pool) t.join();
  w.pool.clear();
}

}  // namespace brimlet
