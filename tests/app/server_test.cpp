// The interface server in process, against a small command table, through real sockets on loopback.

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
    add_sync(commands_, "echo", [](const Args& args) -> CommandResult { return args.raw(); });
    add_sync(commands_, "fail", [](const Args&) -> CommandResult { return fail("it failed"); });
    add_sync(commands_, "need_int",
             [](const Args& args) -> CommandResult { return nlohmann::json(args.get<int>("n")); });
    // A result the command wrote as JSON text itself.
    commands_.add("text", [](Json, CommandTable::Done done) { done(Reply::ok_text(R"([1,2,{"k":"v"}])")); });
    // Completes only when the test says so.
    commands_.add("hold", [this](Json, CommandTable::Done done) {
      std::lock_guard lock(mutex_);
      held_.push_back(std::move(done));
      held_changed_.notify_all();
    });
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

  void start(ServerConfig config = {}) {
    config.token = token;
    if (!config.stored_theme) config.stored_theme = [] { return std::optional<std::string>("dark"); };
    server_.emplace(io_.get_executor(), commands_, events_, std::move(config));
    auto bound = server_->listen({"127.0.0.1", 0});
    ASSERT_TRUE(bound.ok()) << bound.error();
    port_ = bound->port;
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  tcp::socket connect() {
    tcp::socket socket(client_io_);
    socket.connect({net::ip::make_address("127.0.0.1"), port_});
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

TEST_F(ServerTest, ClosesAConnectionThatDoesNotRead) {
  ServerConfig config;
  config.max_unsent_bytes = 1 << 20;
  start(std::move(config));
  auto ws = open_ws();
  ASSERT_TRUE(ws);
  // 32 MB of events, far more than the limit plus what the kernel's socket buffers hold.
  const int events = 2000;
  const Json payload = {{"detail", std::string(16 * 1024, 'x')}};
  for (int i = 0; i < events; ++i) events_.emit("traffic-log", payload);

  int received = 0;
  beast::error_code ec;
  while (!ec && received < events) {
    beast::flat_buffer buffer;
    ws->read(buffer, ec);
    if (!ec) ++received;
  }
  EXPECT_LT(received, events);
  // The others are unaffected.
  auto other = open_ws();
  ASSERT_TRUE(other);
  EXPECT_EQ(call(*other, R"({"id":1,"cmd":"echo"})")["id"], 1);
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
