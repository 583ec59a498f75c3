#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/core/tcp_event.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"

namespace brimlet {

namespace asio = boost::asio;
using asio::awaitable;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

constexpr auto kProbeLimit = 1000ms;

struct BusScanResult {
  std::uint8_t unit_id;
  std::uint16_t value;
};

void to_json(nlohmann::json& j, const BusScanResult& r) { j = {{"unit_id", r.unit_id}, {"value", r.value}}; }

// The first element a unit returns for a one-element read of `area`, or nothing when it does not
// answer with data (silence, an exception, a garbled frame).
awaitable<std::optional<std::uint16_t>> probe(modbus::Client& client, const std::string& area, std::uint16_t address) {
  if (area == "coil" || area == "discrete") {
    modbus::Outcome<std::vector<bool>> bits = modbus::Error{modbus::ErrorKind::protocol, {}};
    if (area == "coil") {
      bits = co_await client.read_coils(address, 1);
    } else {
      bits = co_await client.read_discrete_inputs(address, 1);
    }
    if (!bits.ok()) co_return std::nullopt;
    co_return bits.value().empty() ? 0 : static_cast<std::uint16_t>(bits.value()[0]);
  }
  modbus::Outcome<std::vector<std::uint16_t>> words = modbus::Error{modbus::ErrorKind::protocol, {}};
  if (area == "input") {
    words = co_await client.read_input_registers(address, 1);
  } else {
    words = co_await client.read_holding_registers(address, 1);
  }
  if (!words.ok()) co_return std::nullopt;
  co_return words.value().empty() ? 0 : words.value()[0];
}

struct RangeOutcome {
  std::vector<BusScanResult> found;
  int stopped_at = 0;  // the identifier being probed when the loop ended
};

// Probes `first`..`last` in order under the client's request lock. Each probe races the read against
// the stop signal; the loser of a race is cancelled from the thread that completed the winner, so the
// loop runs on a strand of its own (see the caller): on the pool's threads a cancellation could meet
// an operation that is completing at that moment.
awaitable<RangeOutcome> probe_range(ModbusClient& client, MasterConnection& master, std::string area, std::uint16_t address,
                                    int first, int last) {
  RangeOutcome out{{}, first};
  const auto& stop = *master.scan_stop_requested;
  auto guard = co_await client.request_lock().lock();
  auto& protocol = client.protocol();
  const auto own_timeout = protocol.timeout();
  protocol.set_timeout(kProbeLimit);
  for (int id = first; id <= last; ++id) {
    out.stopped_at = id;
    if (stop.load()) break;
    protocol.set_unit(static_cast<std::uint8_t>(id));
    // A stop abandons the probe at once instead of waiting out its time limit.
    auto outcome = co_await (probe(protocol, area, address) || master.stop_signal->wait_for(stop));
    if (stop.load()) break;
    if (outcome.index() == 0)
      if (auto value = std::get<0>(outcome)) out.found.push_back({static_cast<std::uint8_t>(id), *value});
  }
  protocol.set_timeout(own_timeout);
  co_return out;
}

}  // namespace

void register_bus_scan_commands(CommandTable& table, EngineContext& context) {
  auto* ctx = &context;
  MasterConnections& connections = context.state.master;

  add_async(table, context.executor, "scan_bus", [ctx, &connections](Args args) -> awaitable<CommandResult> {
    auto address = args.get<std::uint16_t>("registerAddress");
    auto area = args.get<std::string>("registerArea");
    const int first = args.get<std::uint8_t>("startId");
    const int last = args.get<std::uint8_t>("endId");
    auto connection = connections.find(connection_argument(args));
    if (!connection) co_return fail("Not connected to a serial port");
    MasterConnection& master = *connection;

    master.stop_requested->store(false);
    master.scan_stop_requested->store(false);
    auto borrowed = co_await borrow_client(*master.client, false);
    if (!borrowed.client) co_return fail(borrowed.busy ? kBusy : "Not connected to a serial port");
    auto client = std::move(borrowed.client);

    auto probing = probe_range(*client, master, std::move(area), address, first, last);
    auto [found, stopped_at] =
        co_await asio::co_spawn(asio::make_strand(ctx->executor), std::move(probing), asio::use_awaitable);

    const int range = last >= first ? last - first + 1 : 0;
    const auto count = std::to_string(found.size()) + "/" + std::to_string(range);
    // A stopped scan leaves the master disconnected.
    bool cancelled = master.scan_stop_requested->load();
    if (cancelled) {
      co_await drop_borrowed(*master.client, std::move(client));
    } else if (!co_await finish_with_client(master, std::move(client))) {
      cancelled = true;  // a disconnect that came after the last probe
    }
    if (!cancelled) {
      emit_tcp(ctx->events, master.name, "info", "Bus scan complete: " + count + " devices found");
    } else {
      emit_tcp(ctx->events, master.name, "info",
               "Bus scan cancelled: " + count + " devices found (stopped at ID " + std::to_string(stopped_at) + ")");
    }
    co_return nlohmann::json(found);
  });

  // Stops a running scan and nothing else.
  add_async(table, context.executor, "stop_scan_bus", [&connections](Args args) -> awaitable<CommandResult> {
    if (auto master = connections.find(connection_argument(args))) {
      master->scan_stop_requested->store(true);
      master->stop_signal->notify_all();
    }
    co_return nlohmann::json(nullptr);
  });
}

}  // namespace brimlet
