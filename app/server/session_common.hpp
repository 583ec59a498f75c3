#pragma once

// Shared between the HTTP and WebSocket halves of the interface server. Included only by them:
// it pulls in Beast.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "app/server/interface_server.hpp"
#include "app/server/request_guard.hpp"

namespace brimlet::server_detail {

namespace beast = boost::beast;
namespace http = beast::http;
using Request = http::request<http::string_body>;

// A connection the server can be asked to end.
class Session {
 public:
  virtual ~Session() = default;
  // Any thread; the session ends on its own strand.
  virtual void close() = 0;
};

// Every open connection, so that stop() can end them and wait for them.
// Thread safety: any thread.
class SessionRegistry {
 public:
  // 0 when the server is stopping: the caller drops the connection.
  std::uint64_t add(std::weak_ptr<Session> session);
  void remove(std::uint64_t id);
  void close_all();
  bool wait_empty(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable emptied_;
  std::map<std::uint64_t, std::weak_ptr<Session>> sessions_;
  std::uint64_t next_id_ = 1;
  bool closing_ = false;
};

// What every session needs; lives as long as the last session.
struct Shared {
  Shared(const CommandTable& c, EventBus& e, ServerConfig cfg, RequestGuard g)
      : commands(c), events(e), config(std::move(cfg)), guard(std::move(g)) {}
  const CommandTable& commands;
  EventBus& events;
  const ServerConfig config;
  const RequestGuard guard;
  SessionRegistry registry;
};

// Takes over an accepted, authorised upgrade request. Call on the stream's strand.
void start_websocket_session(std::shared_ptr<Shared> shared, beast::tcp_stream stream, Request upgrade);

// A co_spawn completion that reports what escaped a task instead of swallowing it.
struct LogEscape {
  std::string_view task;
  void operator()(std::exception_ptr error) const;
};

}  // namespace brimlet::server_detail
