// The interface server in process, against a small command table, through real sockets on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "app/server/interface_server.hpp"
#include "engine/core/command_registration.hpp"

namespace brimlet {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Json = nlohmann::json;

const std::string token = "s3cret/+token";
const std::string token_in_query = "s3cret%2F%2Btoken";

struct HttpResult {
  unsigned status = 0;
  std::string body;
  http::fields headers;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add_sync(commands_, "echo", Params{}, [](const Args& args) -> CommandResult { return args.raw(); });
    add_sync(commands_, "fail", Params{}, [](const Args&) -> CommandResult { return fail("it failed"); });
    add_sync(commands_, "need_int", {{"n"}},
             [](const Args& args) -> CommandResult { return nlohmann::json(args.get<int>("n")); });
    // A result the command wrote as JSON text itself.
    commands_.add("text", [](Json, CommandTable::Done done) { done(Reply::ok_text(R"([1,2,{"k":"v"}])")); }, {});
    // A large reply to a small call.
    add_sync(commands_, "big", Params{},
             [](const Args&) -> CommandResult { return nlohmann::json(std::string(64 * 1024, 'x')); });
    // Completes only when the test says so.
    commands_.add("hold", [this](Json, CommandTable::Done done) {
      std::lock_guard lock(mutex_);
      held_.push_back(std::move(done));
      held_changed_.notify_all();
    }, {});
  }

  void TearDown() override {
    if (server_) server_->stop();
    if (server_) server_->wait_closed(std::chrono::seconds(1));
    io_.stop();
    for (auto& t : threads_) t.join();
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    server_.reset();
  }

  void start(ServerConfig config = {}, const std::string& where = "127.0.0.1") {
    config.token = token;
    if (!config.stored_theme) config.stored_theme = [] { return std::optional<std::string>("dark"); };
    server_.emplace(io_.get_executor(), commands_, events_, std::move(config));
    address_ = where;
    auto bound = server_->listen({where, 0});
    ASSERT_TRUE(bound.ok()) << bound.error();
    port_ = bound->port;
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  std::string host() const { return address_ + ":" + std::to_string(port_); }

  tcp::socket connect() {
    tcp::socket socket(client_io_);
    socket.connect({net::ip::make_address(address_), port_});
    return socket;
  }

  HttpResult request(http::verb method, const std::string& target, const std::string& body = {},
                     const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    auto socket = connect();
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, host());
    for (auto& [name, value] : headers) req.set(name, value);
    req.body() = body;
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return {res.result_int(), res.body(), static_cast<http::fields&>(res.base())};
  }

  // Sends `bytes` on a new connection as they are, then reads responses until the server closes
  // (or 10 s pass, which ends the list with status 0): the status of each.
  std::vector<unsigned> raw(const std::string& bytes) {
    int fd = raw_connect();
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::vector<unsigned> statuses;
    std::string in;
    for (;;) {
      auto status = read_response(fd, in);
      if (!status) break;
      statuses.push_back(*status);
      if (*status == 0) break;
    }
    ::close(fd);
    return statuses;
  }

  int raw_connect() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  // The status of the next response on `fd` (its body skipped); nullopt when the server closed
  // before it; 0 when nothing came for the socket's time limit.
  static std::optional<unsigned> read_response(int fd, std::string& in) {
    auto fill = [&]() -> int {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) in.append(buf, static_cast<std::size_t>(n));
      return n > 0 ? 1 : (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? -1 : 0;
    };
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      int got = fill();
      if (got < 0) return 0u;
      if (got == 0) return std::nullopt;
    }
    const std::string head = in.substr(0, end + 4);
    const unsigned status = static_cast<unsigned>(std::stoi(head.substr(9, 3)));
    std::size_t length = 0;
    if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
    while (in.size() < end + 4 + length)
      if (fill() <= 0) return status;
    in.erase(0, end + 4 + length);
    return status;
  }

  HttpResult api(const std::string& cmd, const std::string& body) {
    return request(http::verb::post, "/api/" + cmd, body, {{"Authorization", "Bearer " + token}});
  }

  using Ws = websocket::stream<tcp::socket>;

  // The handshake's HTTP status (101 on success) and, on success, the open connection.
  std::pair<unsigned, std::unique_ptr<Ws>> open_ws(const std::string& target, const std::string& host_header,
                                                   std::optional<std::string> origin = std::nullopt) {
    auto ws = std::make_unique<Ws>(connect());
    ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (origin) req.set(http::field::origin, *origin);
    }));
    websocket::response_type res;
    beast::error_code ec;
    ws->handshake(res, host_header, target, ec);
    if (ec) return {res.result_int(), nullptr};
    return {res.result_int(), std::move(ws)};
  }

  std::unique_ptr<Ws> open_ws() {
    auto [status, ws] = open_ws("/ipc?token=" + token_in_query, host());
    EXPECT_EQ(status, 101u);
    return std::move(ws);
  }

  static Json read_json(Ws& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return Json::parse(beast::buffers_to_string(buffer.data()));
  }

  static Json call(Ws& ws, const std::string& frame) {
    ws.text(true);
    ws.write(net::buffer(frame));
    return read_json(ws);
  }

  CommandTable commands_;
  EventBus events_;
  net::io_context io_{2};
  std::optional<InterfaceServer> server_;
  std::vector<std::thread> threads_;
  std::string address_ = "127.0.0.1";
  std::uint16_t port_ = 0;
  net::io_context client_io_;

  std::mutex mutex_;
  std::condition_variable held_changed_;
  std::vector<CommandTable::Done> held_;
};

TEST_F(ServerTest, RefusesConnectionsWithoutTokenOwnHostOrOwnOrigin) {
  start();
  const std::string ipc = "/ipc?token=" + token_in_query;
  const std::string port = std::to_string(port_);
  struct Case {
    const char* what;
    std::string target;
    std::string host;
    std::optional<std::string> origin;
    unsigned status;
  };
  const Case cases[] = {
      {"no token", "/ipc", host(), std::nullopt, 401},
      {"wrong token", "/ipc?token=s3cret", host(), std::nullopt, 401},
      {"token not decoded", "/ipc?token=" + token, host(), std::nullopt, 401},
      {"foreign origin", ipc, host(), "http://evil.example", 403},
      {"own host, other port", ipc, host(), "http://127.0.0.1:1", 403},
      {"https origin", ipc, host(), "https://127.0.0.1:" + port, 403},
      {"rebound name", ipc, "evil.example:" + port, std::nullopt, 403},
      {"other port", ipc, "127.0.0.1:" + std::to_string(port_ ^ 1), std::nullopt, 403},
      {"no port", ipc, "127.0.0.1", std::nullopt, 403},
      {"own origin", ipc, host(), "http://127.0.0.1:" + port, 101},
      {"localhost", ipc, "localhost:" + port, "http://localhost:" + port, 101},
      {"IPv6 loopback name", ipc, "[::1]:" + port, "http://[::1]:" + port, 101},
      {"no origin", ipc, host(), std::nullopt, 101},
  };
  for (const auto& c : cases) EXPECT_EQ(open_ws(c.target, c.host, c.origin).first, c.status) << c.what;

  // The same rules for plain HTTP.
  const std::pair<std::string, std::string> bearer{"Authorization", "Bearer " + token};
  EXPECT_EQ(request(http::verb::get, "/", {}, {{"Host", "evil.example:" + port}}).status, 403u);
  EXPECT_EQ(request(http::verb::post, "/api/echo", {}, {{"Host", "evil.example:" + port}, bearer}).status, 403u);
  EXPECT_EQ(request(http::verb::post, "/api/echo", {}).status, 401u);
  EXPECT_EQ(request(http::verb::post, "/api/echo", {}, {{"Authorization", "Bearer nope"}}).status, 401u);
  EXPECT_EQ(request(http::verb::post, "/api/echo", {}, {bearer, {"Origin", "http://evil.example"}}).status, 403u);
  EXPECT_EQ(request(http::verb::post, "/api/echo", {}, {bearer, {"Origin", "http://localhost:" + port}}).status, 200u);
  EXPECT_EQ(request(http::verb::get, "/api/echo", {}, {bearer}).status, 405u);
}

// A server on another loopback address, reached by a DNS name the operator allowed (a container's),
// answering a health probe without a token.
TEST_F(ServerTest, HostsAreTheListeningAddressAndTheAllowedNamesAndHealthNeedsNoToken) {
  std::atomic<bool> healthy{false};
  ServerConfig config;
  config.allowed_hosts = {"brimlet-sim-0.brimlet-sim"};
  config.healthy = [&healthy] { return healthy.load(); };
  start(std::move(config), "127.0.0.2");
  const std::string port = std::to_string(port_);
  const std::pair<std::string, std::string> bearer{"Authorization", "Bearer " + token};
  struct Case {
    std::string host;
    unsigned status;
  };
  const Case cases[] = {
      {"127.0.0.2:" + port, 200},
      {"Brimlet-Sim-0.brimlet-sim:" + port, 200},
      {"localhost:" + port, 200},
      {"brimlet-sim-0.brimlet-sim:" + std::to_string(port_ ^ 1), 403},
      {"brimlet-sim-1.brimlet-sim:" + port, 403},
      {"127.0.0.3:" + port, 403},
  };
  for (const auto& c : cases)
    EXPECT_EQ(request(http::verb::post, "/api/echo", "{}", {{"Host", c.host}, bearer}).status, c.status) << c.host;

  EXPECT_EQ(request(http::verb::get, "/healthz").status, 503u);
  healthy = true;
  auto up = request(http::verb::get, "/healthz");
  EXPECT_EQ(up.status, 200u);
  EXPECT_EQ(up.body, "ok\n");
  EXPECT_EQ(request(http::verb::get, "/healthz", {}, {{"Host", "evil.example:" + port}}).status, 403u);
}

TEST_F(ServerTest, HttpApiMapsOutcomesToStatusCodes) {
  start();
  struct Case {
    const char* cmd;
    const char* body;
    unsigned status;
    Json reply;  // null: only the key is checked
  };
  const Case cases[] = {
      {"echo", R"({"a":[1,"x"]})", 200, {{"ok", {{"a", {1, "x"}}}}}},
      {"echo", "", 200, {{"ok", Json::object()}}},
      {"need_int", R"({"n":5})", 200, {{"ok", 5}}},
      {"text", "", 200, {{"ok", {1, 2, {{"k", "v"}}}}}},
      {"fail", "{}", 422, {{"error", "it failed"}}},
      {"need_int", "{}", 400, {{"error", "missing argument `n`"}}},
      {"need_int", R"({"n":"5"})", 400, nullptr},
      {"echo", "{nope", 400, nullptr},
      {"echo", "[1]", 400, nullptr},
      {"echo", R"({"a":1,"a":2})", 400, {{"error", "duplicate field `a`"}}},
      {"echo", R"({"a":1e400})", 400, nullptr},
      {"no_such_command", "{}", 404, nullptr},
  };
  for (const auto& c : cases) {
    auto res = api(c.cmd, c.body);
    EXPECT_EQ(res.status, c.status) << c.cmd << " " << c.body;
    auto reply = Json::parse(res.body);
    if (c.reply.is_null()) {
      EXPECT_TRUE(reply.contains("error")) << res.body;
    } else {
      EXPECT_EQ(reply, c.reply);
    }
    EXPECT_EQ(res.headers[http::field::content_type], "application/json");
    EXPECT_EQ(res.headers[http::field::cache_control], "no-store");
  }
}

TEST_F(ServerTest, WebSocketAnswersEveryFrameAndSurvivesMalformedOnes) {
  start();
  auto ws = open_ws();
  ASSERT_TRUE(ws);
  struct Case {
    const char* frame;
    Json reply;  // an "error" of null: any error text
  };
  const Case cases[] = {
      {R"({"id":7,"cmd":"echo","args":{"x":1}})", {{"id", 7}, {"ok", {{"x", 1}}}}},
      {R"({"id":"abc","cmd":"echo"})", {{"id", "abc"}, {"ok", Json::object()}}},
      {R"({"id":6,"cmd":"text"})", {{"id", 6}, {"ok", {1, 2, {{"k", "v"}}}}}},
      {R"({"id":[1,{"k":2}],"cmd":"fail"})", {{"id", {1, {{"k", 2}}}}, {"error", "it failed"}}},
      {R"({"id":8,"cmd":"need_int","args":{"n":true}})", {{"id", 8}, {"error", nullptr}}},
      {R"({"id":9,"cmd":"no_such_command"})", {{"id", 9}, {"error", nullptr}}},
      {R"({"id":10,"cmd":"echo","args":[1]})", {{"id", 10}, {"error", nullptr}}},
      {R"({"id":11,"cmd":"echo","args":{"a":1,"a":2}})", {{"id", 11}, {"error", "duplicate field `a`"}}},
      {R"({"id":12})", {{"id", 12}, {"error", "missing field `cmd`"}}},
      {R"({"id":13,"cmd":5})", {{"id", 13}, {"error", nullptr}}},
      {R"({"id":14,"cmd":"echo","args":{"a":1e400}})", {{"id", nullptr}, {"error", nullptr}}},
      {R"({"id":15,"cmd":"echo","args":{"a":-1e400}})", {{"id", nullptr}, {"error", nullptr}}},
      {R"({"cmd":"echo"})", {{"id", nullptr}, {"ok", Json::object()}}},
      {"not json", {{"id", nullptr}, {"error", nullptr}}},
      {"[1,2]", {{"id", nullptr}, {"error", nullptr}}},
      {"", {{"id", nullptr}, {"error", nullptr}}},
  };
  for (const auto& c : cases) {
    Json reply = call(*ws, c.frame);
    if (c.reply.contains("error") && c.reply["error"].is_null()) {
      EXPECT_EQ(reply["id"], c.reply["id"]) << c.frame;
      EXPECT_TRUE(reply["error"].is_string()) << c.frame << " -> " << reply;
    } else {
      EXPECT_EQ(reply, c.reply) << c.frame;
    }
  }

  // Nesting deeper than any command needs is refused before anything recurses over it.
  Json deep =
      call(*ws, R"({"id":1,"cmd":"echo","args":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}");
  EXPECT_TRUE(deep["error"].is_string());

  ws->binary(true);
  ws->write(net::buffer(std::string(R"({"id":1,"cmd":"echo"})")));
  EXPECT_TRUE(read_json(*ws)["error"].is_string());

  EXPECT_EQ(call(*ws, R"({"id":99,"cmd":"echo","args":{"still":"open"}})"),
            (Json{{"id", 99}, {"ok", {{"still", "open"}}}}));
}

TEST_F(ServerTest, RepliesComeAsCommandsFinish) {
  start();
  auto ws = open_ws();
  ASSERT_TRUE(ws);
  ws->text(true);
  ws->write(net::buffer(std::string(R"({"id":1,"cmd":"hold"})")));
  {
    std::unique_lock lock(mutex_);
    held_changed_.wait(lock, [this] { return held_.size() == 1; });
  }
  EXPECT_EQ(call(*ws, R"({"id":2,"cmd":"echo"})")["id"], 2);
  {
    std::lock_guard lock(mutex_);
    held_[0](Reply::ok("late"));
  }
  EXPECT_EQ(read_json(*ws), (Json{{"id", 1}, {"ok", "late"}}));
}

TEST_F(ServerTest, HttpWaitsForAnAsynchronousCommand) {
  start();
  std::thread releaser([this] {
    std::unique_lock lock(mutex_);
    held_changed_.wait(lock, [this] { return held_.size() == 1; });
    held_[0](Reply::failed("gave up"));
  });
  auto res = api("hold", "{}");
  releaser.join();
  EXPECT_EQ(res.status, 422u);
  EXPECT_EQ(Json::parse(res.body), (Json{{"error", "gave up"}}));
}

TEST_F(ServerTest, EventsReachEveryConnection) {
  start();
  auto first = open_ws();
  auto second = open_ws();
  ASSERT_TRUE(first && second);
  const Json payload = {{"timestamp", 1}, {"event_type", "info"}, {"detail", "hello"}};
  events_.emit("tcp-event", payload);
  const Json expected = {{"event", "tcp-event"}, {"payload", payload}};
  EXPECT_EQ(read_json(*first), expected);
  EXPECT_EQ(read_json(*second), expected);
}

TEST_F(ServerTest, EventsComeInBatchesAndASlowReaderLosesTheOldestWithACount) {
  ServerConfig config;
  config.outbox.events = 200;
  start(std::move(config));
  auto ws = open_ws();
  ASSERT_TRUE(ws);
  // Far more than the kernel's socket buffers hold while the client does not read.
  const int total = 20000;
  const std::string pad(1024, 'x');
  for (int i = 0; i < total; i += 10) {
    EventBatch batch;
    for (int n = i; n < i + 10; ++n)
      batch.add_serialized("tick", R"({"n":)" + std::to_string(n) + R"(,"pad":")" + pad + R"("})");
    events_.emit_batch(std::move(batch));
  }
  events_.emit("end", Json::object());

  // Every event arrives, in order, or is counted in the report that stands in its place.
  int next = 0;
  std::uint64_t dropped = 0;
  std::size_t batch_frames = 0;
  for (bool ended = false; !ended;) {
    Json frame = read_json(*ws);
    const bool batched = frame.contains("events");
    batch_frames += batched;
    for (const auto& e : batched ? frame["events"] : Json::array({frame})) {
      if (e["event"] == "end") {
        ended = true;
      } else if (e["event"] == "events-dropped") {
        const auto count = e["payload"]["count"].get<std::uint64_t>();
        EXPECT_GT(count, 0u);
        dropped += count;
        next += static_cast<int>(count);
      } else {
        ASSERT_EQ(e["event"], "tick");
        ASSERT_EQ(e["payload"]["n"], next) << "after " << dropped << " dropped";
        ++next;
      }
    }
  }
  EXPECT_EQ(next, total);
  EXPECT_GT(dropped, 0u);
  EXPECT_GT(batch_frames, 0u);
}

TEST_F(ServerTest, ClosesAClientThatLeavesItsRepliesUnreadAndServesTheOthers) {
  ServerConfig config;
  config.outbox.replies = 20;
  start(std::move(config));
  auto ws = open_ws();
  ASSERT_TRUE(ws);
  auto other = open_ws();
  ASSERT_TRUE(other);
  // Small calls with 64 kB answers: the answers fill the socket buffers, then the outbox.
  const int calls = 1000;
  ws->text(true);
  for (int i = 0; i < calls; ++i) ws->write(net::buffer(R"({"id":)" + std::to_string(i) + R"(,"cmd":"big"})"));
  // The closed connection stops listening for events: the other is then the only listener.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (events_.listener_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();

  int replies = 0;
  beast::error_code ec;
  for (;;) {
    beast::flat_buffer buffer;
    ws->read(buffer, ec);
    if (ec) break;
    ++replies;
  }
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, websocket::close_code::policy_error);
  EXPECT_EQ(std::string(ws->reason().reason.data(), ws->reason().reason.size()), "too many replies left unread");
  EXPECT_LT(replies, calls);
  EXPECT_EQ(call(*other, R"({"id":1,"cmd":"echo"})")["id"], 1);
}

TEST_F(ServerTest, ReadsOnlyABoundOfCommandsAheadOfTheirReplies) {
  ServerConfig config;
  config.max_commands_in_flight = 4;
  start(std::move(config));
  auto ws = open_ws();
  ASSERT_TRUE(ws);
  ws->text(true);
  for (int id = 1; id <= 6; ++id) ws->write(net::buffer(R"({"id":)" + std::to_string(id) + R"(,"cmd":"hold"})"));
  ws->write(net::buffer(std::string(R"({"id":99,"cmd":"echo"})")));
  auto release = [this](std::size_t index, std::size_t then_held) {
    std::unique_lock lock(mutex_);
    held_changed_.wait(lock, [&] { return held_.size() >= then_held; });
    held_[index](Reply::ok(nullptr));
  };
  // Four run; the rest, the echo included, wait unread until replies make room.
  for (std::size_t i = 0; i < 3; ++i) {
    release(i, 4 + i);
    EXPECT_EQ(read_json(*ws)["id"], static_cast<int>(i) + 1);
  }
  EXPECT_EQ(read_json(*ws)["id"], 99);
  for (std::size_t i = 3; i < 6; ++i) release(i, 6);
}

TEST_F(ServerTest, RefusesMalformedAndAmbiguousRequestsWithAnAnswer) {
  start();
  const std::string h = "Host: " + host() + "\r\n";
  const std::string bearer = "Authorization: Bearer " + token + "\r\n";
  auto post = [&](const std::string& headers, const std::string& body, const std::string& more = {}) {
    return "POST /api/echo HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n" + more +
           "\r\n" + body;
  };
  struct Case {
    const char* what;
    std::string request;
    std::vector<unsigned> statuses;  // the answers, in order, before the server closes
  };
  const Case cases[] = {
      {"two Host headers", "GET / HTTP/1.1\r\n" + h + "Host: evil.example\r\n\r\n", {400}},
      {"a foreign Host before ours", "GET / HTTP/1.1\r\nHost: evil.example\r\n" + h + "\r\n", {400}},
      {"two Authorization headers", post(h + bearer + "Authorization: Bearer nope\r\n", "{}"), {400}},
      {"a wrong token before the right one", post(h + "Authorization: Bearer nope\r\n" + bearer, "{}"), {400}},
      {"a request line without a target", "GET\r\n\r\n", {400}},
      {"not HTTP at all", "hello there\r\n\r\n", {400}},
      {"a header section over the limit",
       "GET / HTTP/1.1\r\n" + h + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n",
       {431}},
      {"a chunked body for a command",
       "POST /api/echo HTTP/1.1\r\n" + h + bearer + "Transfer-Encoding: chunked\r\n\r\n",
       {411}},
      {"a chunked body for a file", "GET / HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n", {411}},
      // Refused on the header: the announced body is never waited for.
      {"a body behind a foreign Host",
       "POST /api/echo HTTP/1.1\r\nHost: evil.example\r\n" + bearer + "Content-Length: 1000000\r\n\r\n",
       {403}},
      {"a body without a token", "POST /api/echo HTTP/1.1\r\n" + h + "Content-Length: 1000000\r\n\r\n", {401}},
      {"a body for an unknown command",
       "POST /api/nothing HTTP/1.1\r\n" + h + bearer + "Content-Length: 1000000\r\n\r\n",
       {404}},
      {"a body over the limit", "POST /api/echo HTTP/1.1\r\n" + h + bearer + "Content-Length: 40000000\r\n\r\n",
       {413}},
      // A number beyond a double is invalid JSON like any other; the connection goes on.
      {"1e400 in the arguments, then another call",
       post(h + bearer, R"({"a":1e400})") + post(h + bearer, "{}", "Connection: close\r\n"),
       {400, 200}},
  };
  for (const auto& c : cases) EXPECT_EQ(raw(c.request), c.statuses) << c.what;
}

// A chunk extension that never ends, streamed at the server: the header decides, and the server
// stops taking bytes instead of gathering them.
TEST_F(ServerTest, AnEndlessChunkExtensionIsRefusedBeforeItIsRead) {
  start();
  struct Case {
    const char* what;
    std::string headers;
    unsigned status;
  };
  const Case cases[] = {
      {"foreign Host, no token", "POST /api/echo HTTP/1.1\r\nHost: evil.example\r\n", 403},
      {"no token", "POST /api/echo HTTP/1.1\r\nHost: " + host() + "\r\n", 401},
      {"any path", "GET /x HTTP/1.1\r\nHost: " + host() + "\r\n", 411},
      {"authorised", "POST /api/echo HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token + "\r\n", 411},
  };
  const std::size_t attack = 64u << 20;
  for (const auto& c : cases) {
    int fd = raw_connect();
    const std::string head = c.headers + "Transfer-Encoding: chunked\r\n\r\n0;";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string in;
    EXPECT_EQ(read_response(fd, in), c.status) << c.what;
    const std::string extension(64 * 1024, 'e');
    std::size_t sent = 0;
    while (sent < attack) {
      ssize_t n = ::send(fd, extension.data(), extension.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // What the kernel's buffers took before the server's close reached the sender.
    EXPECT_LT(sent, attack / 4) << c.what;
    ::close(fd);
  }
}

TEST_F(ServerTest, ServesTheInterfaceFiles) {
  start();
  auto page = request(http::verb::get, "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.headers[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(page.body.find("%BRIMLET_THEME%"), std::string::npos);
  EXPECT_EQ(request(http::verb::get, "/index.html?x=1").body, page.body);
  EXPECT_EQ(request(http::verb::get, "/no/such/file.js").status, 404u);
  EXPECT_EQ(request(http::verb::get, "/../../etc/passwd").status, 404u);
  EXPECT_EQ(request(http::verb::delete_, "/").status, 405u);
}

TEST_F(ServerTest, StopClosesOpenConnections) {
  start();
  auto ws = open_ws();
  ASSERT_TRUE(ws);
  server_->stop();
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, websocket::close_code::going_away);
  EXPECT_TRUE(server_->wait_closed(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace brimlet
