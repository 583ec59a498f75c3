#pragma once

// The tasks of a running slave: the server task of each transport, and the forwarder that turns the
// slave log into "slave-log" events.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/async/stop_handle.hpp"
#include "engine/core/event_bus.hpp"
#include "engine/slave/connection_count.hpp"
#include "engine/slave/slave_log.hpp"
#include "engine/slave/slave_service.hpp"
#include "engine/slave/slave_units.hpp"
#include "modbus/transport.hpp"

namespace brimlet {

// What the slave does with the responder of each connection or line it serves before it answers with
// it (the slave workspace's fault rules); empty: the responder as it is. `baud` is 0 on TCP and on the
// virtual port.
using ResponderWrap = std::function<modbus::Responder(modbus::Responder responder, unsigned baud)>;

// Serves the listener until the stop token fires, then closes the listener and every connection it
// accepted, logs "Server stopped" and releases `ended`. No master is answered from the store of a slave
// that has been stopped or replaced. With a `unit`, requests for other unit identifiers get exception
// 0x0B; without one, every unit identifier is answered. Once `units` lists units, only those are
// answered, each from its own store, and the others get exception 0x0B. Each accepted connection holds
// `clients` while it is served.
void spawn_tcp_slave(const boost::asio::any_io_executor& executor, boost::asio::ip::tcp::acceptor listener,
                     SlaveService service, std::optional<std::uint8_t> unit, std::shared_ptr<const SlaveUnits> units,
                     std::shared_ptr<ConnectionCount> clients, ResponderWrap wrap, async::StopToken stop,
                     SlaveLogQueue::Sender log, async::StopSource ended);

struct RtuSlaveLines {
  std::string started;      // slave-log line at start
  std::string stopped;      // slave-log line at the end
  std::string dev_started;  // developer log lines
  std::string dev_stopped;
};

// Serves one serial stream until the stop token fires or the stream ends, between its two lines; then
// closes the stream and releases `ended`. With a `unit`, requests for other addresses get no answer, as
// on a line shared with other slaves; broadcasts are carried out either way. Once `units` lists units,
// only those are answered, each from its own store; other addresses, broadcasts among them, get no
// answer and change nothing.
void spawn_rtu_slave(const boost::asio::any_io_executor& executor, std::unique_ptr<modbus::ByteStream> stream,
                     unsigned baud, SlaveService service, std::optional<std::uint8_t> unit,
                     std::shared_ptr<const SlaveUnits> units, ResponderWrap wrap, async::StopToken stop,
                     SlaveLogQueue::Sender log, RtuSlaveLines lines, async::StopSource ended);

// Emits every entry of the slave's log as "slave-log", in order, until all its senders are gone: the end
// line of a replaced or stopped server is always emitted. The task runs on `executor`, the slave's loop,
// with the servers that feed the queue; the events are built and sent on `emit_on`.
void spawn_slave_log_forwarder(const boost::asio::any_io_executor& executor, SlaveLogQueue::Receiver log,
                               EventBus& events, const boost::asio::any_io_executor& emit_on);

}  // namespace brimlet
