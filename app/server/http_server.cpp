// The listener, the HTTP half of the interface server (assets, the command API, the WebSocket
// upgrade checks) and the session bookkeeping.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "app/assets/asset_table.hpp"
#include "app/server/session_common.hpp"
#include "app/server/wire_format.hpp"
#include "engine/core/dev_log.hpp"

namespace brimlet {
namespace server_detail {
namespace {

namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Response = http::response<http::string_body>;
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

constexpr auto read_time_limit = std::chrono::seconds(30);
constexpr auto write_time_limit = std::chrono::seconds(60);
// The request line and every header field together; browsers send well under 2 kB.
constexpr std::uint32_t max_header_bytes = 8 * 1024;
// What is read from the socket ahead of the parser.
constexpr std::size_t max_buffered_bytes = 64 * 1024;
constexpr std::string_view api_prefix = "/api/";

Response respond(const Request& req, http::status status, std::string_view content_type, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, content_type);
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = std::move(body);
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  return res;
}

Response text(const Request& req, http::status status, std::string_view message) {
  return respond(req, status, "text/plain; charset=utf-8", std::string(message) + "\n");
}

Response json(const Request& req, http::status status, std::string body) {
  Response res = respond(req, status, "application/json", std::move(body));
  res.set(http::field::cache_control, "no-store");
  return res;
}

std::optional<std::string_view> origin_of(const Request& req) {
  auto it = req.find(http::field::origin);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

std::string_view header(const Request& req, http::field field) {
  auto v = req[field];
  return {v.data(), v.size()};
}

// Runs one command and resumes the caller on its own executor with the reply. The reply arrives
// through a callback on any thread; a timer that never expires by itself is the awaitable signal.
// (async_initiate with a capturing lambda would be shorter, but g++ 12 destroys that lambda twice
// when it is a temporary in a co_await expression.)
net::awaitable<Reply> invoke(const CommandTable& commands, const std::string& name, nlohmann::json& args) {
  struct Pending {
    explicit Pending(net::any_io_executor ex) : signal(std::move(ex), net::steady_timer::time_point::max()) {}
    net::steady_timer signal;
    std::optional<Reply> reply;  // on the timer's executor
  };
  net::any_io_executor executor = co_await net::this_coro::executor;
  auto pending = std::make_shared<Pending>(executor);
  commands.invoke(name, std::move(args), [pending](Reply reply) {
    net::post(pending->signal.get_executor(), [pending, reply = std::move(reply)]() mutable {
      pending->reply = std::move(reply);
      pending->signal.cancel();
    });
  });
  while (!pending->reply) co_await pending->signal.async_wait(use_tuple);
  co_return std::move(*pending->reply);
}

class HttpSession : public Session, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Shared> shared, tcp::socket socket)
      : shared_(std::move(shared)), strand_(socket.get_executor()), stream_(std::move(socket)) {}

  ~HttpSession() override {
    if (id_ != 0) shared_->registry.remove(id_);
  }

  void start() {
    id_ = shared_->registry.add(weak_from_this());
    if (id_ == 0) return;
    net::co_spawn(strand_, run(shared_from_this()), LogEscape{"interface HTTP session"});
  }

  void close() override {
    net::post(strand_, [self = shared_from_this()] {
      if (self->upgraded_) return;
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->stream_.close();
    });
  }

 private:
  net::awaitable<void> run(std::shared_ptr<HttpSession> self) {
    // Bounded whatever the client sends: the header section by the parser's limit, the body by the
    // parser's body limit as it is moved out of this buffer.
    beast::flat_buffer buffer(max_buffered_bytes);
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(max_header_bytes);
      parser.body_limit(shared_->config.max_message_bytes);
      stream_.expires_after(read_time_limit);
      auto [ec, _] = co_await http::async_read_header(stream_, buffer, parser, use_tuple);
      if (ec) {
        if (auto refusal = unreadable(ec)) co_await write(*refusal);
        break;
      }

      // Everything is judged on the header alone, before a byte of the body is read.
      Request& req = parser.get();
      if (auto refusal = header_refusal(parser)) {
        refusal->keep_alive(false);
        co_await write(*refusal);
        break;
      }
      if (websocket::is_upgrade(req)) {
        upgraded_ = true;
        stream_.expires_never();
        start_websocket_session(shared_, std::move(stream_), parser.release());
        co_return;
      }

      const std::string_view path = target_path(req.target());
      const bool api_call = path.starts_with(api_prefix);
      // Only commands take a body; any other is left unread, and the connection with it.
      const bool body_left = !parser.is_done() && !api_call;
      if (!parser.is_done() && api_call) {
        ec = co_await read_body(buffer, parser);
        if (ec == http::error::body_limit) {
          Response res = json(req, http::status::payload_too_large, wire::error_body("request body too large"));
          res.keep_alive(false);
          co_await write(res);
          break;
        }
        if (ec) break;
      }

      Response res;
      if (api_call)
        res = co_await api(req, path.substr(api_prefix.size()));
      else
        res = answer(req, path);
      if (body_left) res.keep_alive(false);
      const bool keep_alive = res.keep_alive();
      if (!co_await write(res) || !keep_alive) break;
    }
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // The answer to a request the parser could not read, if it deserves one.
  static std::optional<Response> unreadable(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return bare(http::status::request_header_fields_too_large, "Request header fields too large");
    // A Content-Length over the limit is refused as the header is read.
    if (ec == http::error::body_limit) return bare(http::status::payload_too_large, "Request body too large");
    // A peer that went away or fell silent gets nothing; a request that is not HTTP gets told so.
    if (ec.category() != http::make_error_code(http::error::bad_method).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message)
      return std::nullopt;
    return bare(http::status::bad_request, "Bad request: " + ec.message());
  }

  static Response bare(http::status status, std::string_view message) {
    Request none{http::verb::unknown, "/", 11};
    Response res = text(none, status, message);
    res.keep_alive(false);
    return res;
  }

  // curl asks before it sends a large body, and otherwise waits a second for the answer.
  net::awaitable<beast::error_code> read_body(beast::flat_buffer& buffer,
                                              http::request_parser<http::string_body>& parser) {
    if (beast::iequals(header(parser.get(), http::field::expect), "100-continue")) {
      http::response<http::empty_body> proceed{http::status::continue_, 11};
      auto [ec, _] = co_await http::async_write(stream_, proceed, use_tuple);
      if (ec) co_return ec;
    }
    auto [ec, _] = co_await http::async_read(stream_, buffer, parser, use_tuple);
    co_return ec;
  }

  net::awaitable<bool> write(Response& res) {
    stream_.expires_after(write_time_limit);
    auto [ec, _] = co_await http::async_write(stream_, res, use_tuple);
    co_return !ec;
  }

  const RequestGuard& guard() const { return shared_->guard; }

  // Why a request is refused, from its header alone; nothing when it may go on.
  std::optional<Response> header_refusal(const http::request_parser<http::string_body>& parser) const {
    const Request& req = parser.get();
    // Two of these would leave the choice of the one that counts to whoever reads them.
    if (req.count(http::field::host) > 1)
      return text(req, http::status::bad_request, "Bad request: more than one Host header");
    if (req.count(http::field::authorization) > 1)
      return text(req, http::status::bad_request, "Bad request: more than one Authorization header");
    if (!guard().host_allowed(header(req, http::field::host)))
      return text(req, http::status::forbidden, "Forbidden: the Host header does not name this server");
    const std::string_view path = target_path(req.target());
    if (websocket::is_upgrade(req)) {
      if (!parser.is_done()) return text(req, http::status::bad_request, "Bad request: an upgrade has no body");
      return upgrade_refusal(req, path);
    }
    if (path.starts_with(api_prefix))
      if (auto refusal = api_refusal(req, path.substr(api_prefix.size()))) return refusal;
    // Nothing here takes a body of unknown length.
    if (parser.chunked())
      return text(req, http::status::length_required, "Length required: send the body with Content-Length");
    return std::nullopt;
  }

  std::optional<Response> upgrade_refusal(const Request& req, std::string_view path) const {
    if (path != "/ipc") return text(req, http::status::not_found, "Not found");
    if (!guard().origin_allowed(origin_of(req))) return text(req, http::status::forbidden, "Forbidden: foreign origin");
    auto token = query_param(req.target(), "token");
    if (!token || !guard().token_matches(*token))
      return text(req, http::status::unauthorized, "Unauthorized: missing or wrong token");
    return std::nullopt;
  }

  std::optional<Response> api_refusal(const Request& req, std::string_view command) const {
    if (req.method() != http::verb::post) {
      Response res = json(req, http::status::method_not_allowed, wire::error_body("use POST"));
      res.set(http::field::allow, "POST");
      return res;
    }
    if (!guard().origin_allowed(origin_of(req)))
      return json(req, http::status::forbidden, wire::error_body("foreign origin"));
    auto token = RequestGuard::bearer_token(header(req, http::field::authorization));
    if (!token || !guard().token_matches(*token)) {
      Response res = json(req, http::status::unauthorized, wire::error_body("missing or wrong token"));
      res.set(http::field::www_authenticate, "Bearer");
      return res;
    }
    if (!shared_->commands.contains(command))
      return json(req, http::status::not_found, wire::error_body("unknown command `" + std::string(command) + "`"));
    return std::nullopt;
  }

  Response answer(const Request& req, std::string_view path) const {
    if (path == "/healthz" && shared_->config.healthy) return health(req);
    if (path == "/metrics" && shared_->config.metrics) return metrics(req);
    if (path == "/ipc") {
      if (auto refusal = upgrade_refusal(req, path)) return std::move(*refusal);
      Response res = text(req, http::status::upgrade_required, "Upgrade to a WebSocket");
      res.set(http::field::upgrade, "websocket");
      return res;
    }
    return asset(req, path);
  }

  // A command the header checks let through.
  net::awaitable<Response> api(const Request& req, std::string_view command) {
    auto args = wire::read_api_args(req.body());
    if (!args) co_return json(req, http::status::bad_request, wire::error_body(args.error()));

    const std::string name(command);
    Reply reply = co_await invoke(shared_->commands, name, *args);
    switch (reply.status) {
      case Reply::Status::ok:
        co_return json(req, http::status::ok, wire::ok_body(reply));
      case Reply::Status::failed:
        co_return json(req, http::status::unprocessable_entity, wire::error_body(reply.error));
      case Reply::Status::bad_invocation:
        co_return json(req, http::status::bad_request, wire::error_body(reply.error));
      case Reply::Status::unknown_command:
        co_return json(req, http::status::not_found, wire::error_body(reply.error));
    }
    co_return json(req, http::status::internal_server_error, wire::error_body("internal error"));
  }

  // For probes (a container engine, an orchestrator, a script waiting for readiness): no token.
  Response health(const Request& req) const {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      Response res = text(req, http::status::method_not_allowed, "Method not allowed");
      res.set(http::field::allow, "GET, HEAD");
      return res;
    }
    const bool up = shared_->config.healthy();
    Response res = text(req, up ? http::status::ok : http::status::service_unavailable, up ? "ok" : "not serving");
    res.set(http::field::cache_control, "no-store");
    if (req.method() == http::verb::head) res.body().clear();
    return res;
  }

  // For a scraper: no token, like /healthz.
  Response metrics(const Request& req) const {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      Response res = text(req, http::status::method_not_allowed, "Method not allowed");
      res.set(http::field::allow, "GET, HEAD");
      return res;
    }
    Response res = respond(req, http::status::ok, "text/plain; version=0.0.4; charset=utf-8", shared_->config.metrics());
    res.set(http::field::cache_control, "no-store");
    if (req.method() == http::verb::head) res.body().clear();
    return res;
  }

  Response asset(const Request& req, std::string_view path) const {
    const bool head = req.method() == http::verb::head;
    if (req.method() != http::verb::get && !head) {
      Response res = text(req, http::status::method_not_allowed, "Method not allowed");
      res.set(http::field::allow, "GET, HEAD");
      return res;
    }
    const assets::Asset* found = assets::find(path);
    if (found == nullptr) return text(req, http::status::not_found, "Not found");

    const bool is_index = found->path == "/index.html";
    std::string body;
    if (is_index) {
      auto theme = shared_->config.stored_theme ? shared_->config.stored_theme() : std::nullopt;
      body = assets::render_index(found->bytes, theme);
    } else {
      body = std::string(found->bytes);
    }
    Response res = respond(req, http::status::ok, found->mime, std::move(body));
    // The page carries the stored theme, so it must not come from a cache.
    res.set(http::field::cache_control, is_index ? "no-store" : "no-cache");
    res.set("Referrer-Policy", "no-referrer");
    if (head) res.body().clear();  // Content-Length stays that of the body a GET would get.
    return res;
  }

  std::shared_ptr<Shared> shared_;
  net::any_io_executor strand_;
  beast::tcp_stream stream_;
  std::uint64_t id_ = 0;
  bool upgraded_ = false;  // stream_ has moved to a WebSocket session; on strand_
};

}  // namespace

std::uint64_t SessionRegistry::add(std::weak_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  if (closing_) return 0;
  std::uint64_t id = next_id_++;
  sessions_.emplace(id, std::move(session));
  return id;
}

void SessionRegistry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
  if (sessions_.empty()) emptied_.notify_all();
}

void SessionRegistry::close_all() {
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (auto& [id, weak] : sessions_)
      if (auto s = weak.lock()) open.push_back(std::move(s));
  }
  for (auto& s : open) s->close();
}

bool SessionRegistry::wait_empty(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return emptied_.wait_for(lock, limit, [this] { return sessions_.empty(); });
}

void LogEscape::operator()(std::exception_ptr error) const {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    dev_log(task, " ended with: ", e.what());
  } catch (...) {
    dev_log(task, " ended with an unknown exception");
  }
}

}  // namespace server_detail

using namespace server_detail;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct InterfaceServer::Impl {
  Impl(net::any_io_executor ex, const CommandTable& c, EventBus& e, ServerConfig cfg)
      : executor(std::move(ex)), commands(c), events(e), config(std::move(cfg)), acceptor(net::make_strand(executor)) {}

  net::any_io_executor executor;
  const CommandTable& commands;
  EventBus& events;
  ServerConfig config;
  tcp::acceptor acceptor;
  std::shared_ptr<Shared> shared;  // set by listen

  static net::awaitable<void> accept_loop(std::shared_ptr<Impl> impl) {
    net::steady_timer backoff(impl->acceptor.get_executor());
    for (;;) {
      auto [ec, socket] = co_await impl->acceptor.async_accept(net::make_strand(impl->executor), use_tuple);
      if (ec == net::error::operation_aborted || !impl->acceptor.is_open()) co_return;
      if (ec) {
        // Out of descriptors, typically: retrying at once would spin.
        dev_log("interface server: accept failed: ", ec.message());
        backoff.expires_after(std::chrono::milliseconds(100));
        co_await backoff.async_wait(use_tuple);
        continue;
      }
      // Replies and events are small and each is awaited: don't let Nagle hold them back.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(impl->shared, std::move(socket))->start();
    }
  }
};

InterfaceServer::InterfaceServer(net::any_io_executor executor, const CommandTable& commands, EventBus& events,
                                 ServerConfig config)
    : impl_(std::make_shared<Impl>(std::move(executor), commands, events, std::move(config))) {}

InterfaceServer::~InterfaceServer() { stop(); }

Result<ListenAddress> InterfaceServer::listen(const ListenAddress& where) {
  const std::string shown = url_host(where.host) + ":" + std::to_string(where.port);
  beast::error_code ec;
  auto address = net::ip::make_address(where.host, ec);
  if (ec) return fail("cannot listen on " + shown + ": " + ec.message());
  const tcp::endpoint endpoint(address, where.port);
  auto& acceptor = impl_->acceptor;
  auto failed = [&](beast::error_code error) -> Result<ListenAddress> {
    beast::error_code ignored;
    acceptor.close(ignored);
    return fail("cannot listen on " + shown + ": " + error.message());
  };
  if (acceptor.open(endpoint.protocol(), ec); ec) return failed(ec);
  if (acceptor.set_option(net::socket_base::reuse_address(true), ec); ec) return failed(ec);
  if (acceptor.bind(endpoint, ec); ec) return failed(ec);
  if (acceptor.listen(net::socket_base::max_listen_connections, ec); ec) return failed(ec);
  auto bound_endpoint = acceptor.local_endpoint(ec);
  if (ec) return failed(ec);

  ListenAddress bound{where.host, bound_endpoint.port()};
  impl_->shared =
      std::make_shared<Shared>(impl_->commands, impl_->events, impl_->config,
                               RequestGuard(bound, impl_->config.token, impl_->config.allowed_hosts));
  net::co_spawn(acceptor.get_executor(), Impl::accept_loop(impl_), LogEscape{"interface server accept loop"});
  return bound;
}

void InterfaceServer::stop() {
  net::post(impl_->acceptor.get_executor(), [impl = impl_] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  if (impl_->shared) impl_->shared->registry.close_all();
}

bool InterfaceServer::wait_closed(std::chrono::milliseconds limit) {
  return !impl_->shared || impl_->shared->registry.wait_empty(limit);
}

}  // namespace brimlet
