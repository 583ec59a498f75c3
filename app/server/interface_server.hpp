#pragma once

// The interface server: HTTP/1.1 and WebSocket on one address, for the web interface and scripts.
//   GET /...          the embedded interface files (no token)
//   GET /ipc?token=   WebSocket: {"id","cmd","args"} in, {"id","ok"|"error"} and events out
//   POST /api/<cmd>   one command, `Authorization: Bearer <token>`, the JSON arguments as body
//   GET /healthz      200 while the configured health check says so, else 503 (no token; only when
//                     a check is configured)
//   GET /metrics      the configured metrics text, in Prometheus's format (no token; only when configured)
// Every request must name the listening address in its Host header (against DNS rebinding), and a
// browser's Origin must be the server's own.
//
// Thread safety: listen() once, before the executor's threads run or from one of them; stop() and
// wait_closed() from any thread. Commands and events may reach sessions from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "app/listen_address.hpp"
#include "app/server/outbox.hpp"
#include "engine/core/command_table.hpp"
#include "engine/core/event_bus.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

struct ServerConfig {
  std::string token;
  // Names besides the listening address that a Host header may give (a container's DNS name).
  std::vector<std::string> allowed_hosts;
  // Answers GET /healthz when set: true while everything the process runs is serving.
  std::function<bool()> healthy;
  // Answers GET /metrics when set: Prometheus text.
  std::function<std::string()> metrics;
  // One WebSocket message or request body; a read_tags call of 10,000 tags is about 1 MB.
  std::size_t max_message_bytes = 32u << 20;
  // What may wait for one WebSocket connection that reads slowly or not at all: older events are
  // dropped beyond these bounds, and a connection that leaves too many replies unread is closed.
  OutboxLimits outbox;
  // Commands of one WebSocket connection running at once, and the size of their messages; past
  // either its next frames wait unread.
  std::size_t max_commands_in_flight = 256;
  std::size_t max_command_bytes_in_flight = 8u << 20;
  // The stored theme for the interface page, read on every page load. May be empty.
  std::function<std::optional<std::string>()> stored_theme;
};

class InterfaceServer {
 public:
  // `commands` and `events` must outlive every session, i.e. the executor's execution context.
  InterfaceServer(boost::asio::any_io_executor executor, const CommandTable& commands, EventBus& events,
                  ServerConfig config);
  ~InterfaceServer();
  InterfaceServer(const InterfaceServer&) = delete;
  InterfaceServer& operator=(const InterfaceServer&) = delete;

  // Binds and starts accepting; returns the bound address (the port filled in) or why it failed.
  Result<ListenAddress> listen(const ListenAddress& where);

  // Stops accepting and closes every connection (WebSocket sessions with a close frame).
  void stop();

  // Waits until every connection is gone, at most `limit`; false when some remain.
  bool wait_closed(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace brimlet
