#include "engine/slave/slave_servers.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "engine/capture/traffic_capture.hpp"
#include "engine/core/dev_log.hpp"
#include "engine/core/spawn.hpp"
#include "modbus/server_rtu.hpp"
#include "modbus/server_tcp.hpp"

namespace brimlet {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// How long the log forwarder lets lines gather after it emitted some.
constexpr auto kGatherLines = std::chrono::milliseconds(10);

// The responder of one connection or line: the whole service, or only what is addressed to `unit`;
// once the slave has a unit list, only the listed units, each from its own store. The unit id of the
// request being answered goes into its log entry. `lifetime` is kept for as long as the connection is
// served.
modbus::Responder responder(const SlaveService& service, std::optional<std::uint8_t> unit,
                            std::shared_ptr<const SlaveUnits> units, modbus::Framing framing,
                            std::shared_ptr<void> lifetime = {}) {
  struct Connection {
    SlaveService own;      // the slave's own store
    SlaveService current;  // the store of the unit being answered
    std::shared_ptr<const SlaveUnits> units;
    std::uint8_t addressed = 0;
    modbus::Service serve;
    std::uint64_t functions_seen = ~std::uint64_t{0};
    std::shared_ptr<void> lifetime;

    void answer_from(const SharedSlaveState& store) {
      if (current.state() == store) return;
      current = own.on(store);
      functions_seen = ~std::uint64_t{0};
    }
  };
  auto connection = std::make_shared<Connection>(
      Connection{service, service, std::move(units), 0, {}, ~std::uint64_t{0}, std::move(lifetime)});
  connection->serve = modbus::Service(
      [c = connection.get()](const modbus::Request& request) { return c->current.call(request, c->addressed); },
      modbus::FunctionSet{3, 6, 16});
  return {[connection, unit, framing](std::uint8_t addressed) -> modbus::Service* {
            if (connection->units && connection->units->listed()) {
              auto store = connection->units->find(addressed);
              if (!store) return nullptr;
              connection->answer_from(store);
            } else {
              if (unit && !modbus::addressed_to(*unit, addressed, framing)) return nullptr;
              connection->answer_from(connection->own.state());
            }
            connection->current.refresh(connection->serve, connection->functions_seen);
            connection->addressed = addressed;
            return &connection->serve;
          },
          {}};
}

asio::awaitable<void> run_tcp_slave(asio::ip::tcp::acceptor listener, SlaveService service,
                                    std::optional<std::uint8_t> unit, std::shared_ptr<const SlaveUnits> units,
                                    std::shared_ptr<ConnectionCount> clients,
                                    ResponderWrap wrap, async::StopToken stop, SlaveLogQueue::Sender log,
                                    async::StopSource ended) {
  boost::system::error_code endpoint_error;
  dev_log("Modbus slave server listening on ", listener.local_endpoint(endpoint_error));
  modbus::ResponderFactory factory = [service, unit, units, clients, wrap] {
    auto served = responder(service, unit, units, modbus::Framing::tcp, clients->hold());
    return wrap ? wrap(std::move(served), 0) : served;
  };
  modbus::ErrorReport report = [](const std::string& e) { dev_log("Slave connection error: ", e); };
  auto outcome =
      co_await (modbus::serve_tcp(std::move(listener), std::move(factory), std::move(report), capture_tcp_connections()) ||
                stop.wait());
  if (outcome.index() == 0) {
    if (auto error = std::get<0>(outcome); error && error != asio::error::operation_aborted)
      dev_log("Slave server error: ", error.message());
  }
  dev_log("Slave server stopped");
  log.push(lifecycle_line("Server stopped"));
  ended.request_stop();
}

asio::awaitable<void> run_rtu_slave(std::unique_ptr<modbus::ByteStream> stream, unsigned baud, SlaveService service,
                                    std::optional<std::uint8_t> unit, std::shared_ptr<const SlaveUnits> units,
                                    ResponderWrap wrap, async::StopToken stop,
                                    SlaveLogQueue::Sender log, RtuSlaveLines lines, async::StopSource ended) {
  log.push(lifecycle_line(lines.started));
  dev_log(lines.dev_started);
  modbus::Responder serve = responder(service, unit, std::move(units), modbus::Framing::rtu);
  if (wrap) serve = wrap(std::move(serve), baud);
  stream = captured_rtu_stream(std::move(stream));
  co_await (modbus::serve_rtu(std::move(stream), std::move(serve), baud) || stop.wait());
  dev_log(lines.dev_stopped);
  log.push(lifecycle_line(lines.stopped));
  ended.request_stop();
}

// Emits `lines` as one batch of "slave-log" on `emit_on` and resumes the caller once they are out, so that batches
// keep their order. Building and sending events is work for the engine's pool, not for the thread that answers
// the masters. Nothing of `emit_on` is kept in the caller's frame: the pool may be gone before the frame.
asio::awaitable<void> emit_elsewhere(const asio::any_io_executor& emit_on, EventBus& events,
                                     std::vector<SlaveLogEntry> lines) {
  auto start = [emit_on, &events](auto resume, std::vector<SlaveLogEntry> lines) {
    asio::post(emit_on, [&events, lines = std::move(lines), resume = std::move(resume)]() mutable {
      EventBatch batch;
      batch.reserve(lines.size() * 160);
      for (const auto& entry : lines) batch.add("slave-log", [&entry](std::string& out) { append_json(out, entry); });
      events.emit_batch(std::move(batch));
      auto back = asio::get_associated_executor(resume);
      asio::post(back, std::move(resume));
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(start), asio::use_awaitable,
                                                                      std::move(lines));
}

asio::awaitable<void> forward_slave_log(SlaveLogQueue::Receiver receiver, EventBus& events,
                                        asio::any_io_executor emit_on) {
  asio::steady_timer gather(co_await asio::this_coro::executor);
  std::vector<SlaveLogEntry> batch;
  while (co_await receiver.receive_all(batch)) {
    if (events.has_listeners()) co_await emit_elsewhere(emit_on, events, std::exchange(batch, {}));
    batch.clear();
    // Masters that poll back to back would otherwise wake this task once per request; a line after a
    // quiet spell still goes out at once.
    gather.expires_after(kGatherLines);
    co_await gather.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace

void spawn_tcp_slave(const asio::any_io_executor& executor, asio::ip::tcp::acceptor listener, SlaveService service,
                     std::optional<std::uint8_t> unit, std::shared_ptr<const SlaveUnits> units,
                     std::shared_ptr<ConnectionCount> clients, ResponderWrap wrap, async::StopToken stop,
                     SlaveLogQueue::Sender log, async::StopSource ended) {
  spawn_task(executor,
             run_tcp_slave(std::move(listener), std::move(service), unit, std::move(units), std::move(clients),
                           std::move(wrap),
                           std::move(stop), std::move(log), std::move(ended)),
             "TCP slave server");
}

void spawn_rtu_slave(const asio::any_io_executor& executor, std::unique_ptr<modbus::ByteStream> stream, unsigned baud,
                     SlaveService service, std::optional<std::uint8_t> unit, std::shared_ptr<const SlaveUnits> units,
                     ResponderWrap wrap, async::StopToken stop, SlaveLogQueue::Sender log, RtuSlaveLines lines,
                     async::StopSource ended) {
  spawn_task(executor,
             run_rtu_slave(std::move(stream), baud, std::move(service), unit, std::move(units), std::move(wrap),
                           std::move(stop),
                           std::move(log), std::move(lines), std::move(ended)),
             "RTU slave server");
}

void spawn_slave_log_forwarder(const asio::any_io_executor& executor, SlaveLogQueue::Receiver log, EventBus& events,
                               const asio::any_io_executor& emit_on) {
  spawn_task(executor, forward_slave_log(std::move(log), events, emit_on), "slave log forwarder");
}

}  // namespace brimlet
