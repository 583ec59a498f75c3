// A device that goes away under a polling master and comes back: the loss shows in the traffic log and
// the connection events, polls fail with the reason while the device is away, and the same connection
// reads again once it is back, without a new connect.

#include <filesystem>
#include <memory>
#include <thread>

#include "tests/master/master_support.hpp"

namespace {

using namespace brimlet::master_test;

std::vector<std::string> tcp_events(EngineHarness& engine) {
  std::vector<std::string> out;
  for (const auto& e : engine.events("tcp-event"))
    out.push_back(e["event_type"].get<std::string>() + " " + e["detail"].get<std::string>());
  return out;
}

// Polls as the interface does until a read succeeds; every failure meanwhile must be the loss.
Reply poll_until_read(EngineHarness& engine, const json& args) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto reply = engine.call("read_tags", args);
    if (reply.status == Reply::Status::ok || std::chrono::steady_clock::now() > deadline) return reply;
    EXPECT_TRUE(reply.error.starts_with("Connection lost: ")) << reply.error;
    std::this_thread::sleep_for(50ms);  // the poll interval
  }
}

TEST(DeadConnection, TcpReportsTheLossReconnectsToTheSameAddressAndReadsAgain) {
  auto peer = std::make_unique<LibmodbusPeer>();
  const int port = peer->port;
  const auto address = "127.0.0.1:" + std::to_string(port);
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(port)}}));
  const json args = {{"tags", {tag("a", 5), tag("b", 6)}}};
  EXPECT_EQ(numbers(engine.call("read_tags", args)), (std::vector<double>{1005, 1006}));

  peer.reset();  // the device goes away; its end of the connection closes
  // The poll that meets the closed connection keeps its contract, null values, and says why.
  auto lost = engine.call("read_tags", args);
  expect_ok(lost);
  EXPECT_TRUE(std::isnan(numbers(lost)[0]));
  auto log = wait_traffic(engine, 4);
  EXPECT_TRUE(log.back().starts_with("RX 3 5 Connection lost: ")) << log.back();
  auto events = engine.wait_events("tcp-event", 3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2]["event_type"], "error");
  EXPECT_TRUE(events[2]["detail"].get<std::string>().starts_with(address + ": Connection lost: ")) << events[2];

  // While it is away, a poll tries the address again and fails with the reason.
  auto refused = engine.call("read_tags", args);
  EXPECT_EQ(refused.status, Reply::Status::failed);
  EXPECT_EQ(refused.error, "Connection lost: Connection refused");
  auto seen = tcp_events(engine);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3], "connecting " + address);
  EXPECT_EQ(seen[4], "error Connection refused: " + address);

  // Back on the same port: a later poll reconnects and reads.
  LibmodbusPeer back(port);
  auto again = poll_until_read(engine, args);
  expect_ok(again);
  EXPECT_EQ(numbers(again), (std::vector<double>{1005, 1006}));
  seen = tcp_events(engine);
  ASSERT_GE(seen.size(), 7u);
  EXPECT_EQ(seen[seen.size() - 2], "connecting " + address);
  EXPECT_TRUE(seen.back().starts_with("connect " + address + " (")) << seen.back();
  EXPECT_EQ(engine.call("read_tags", args).status, Reply::Status::ok);
}

TEST(DeadConnection, AFailedConnectDropsAConnectionKnownToBeDead) {
  auto peer = std::make_unique<LibmodbusPeer>();
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(peer->port)}}));
  const json args = {{"tags", {tag("a", 0)}}};
  expect_ok(engine.call("read_tags", args));
  const int closed_port = peer->port;
  peer.reset();
  expect_ok(engine.call("read_tags", args));  // meets the closed connection

  EXPECT_EQ(engine.call("connect", {{"config", tcp_config(closed_port)}}).error,
            "Connection failed: Connection refused");
  EXPECT_EQ(engine.call("read_tags", args).error, "Not connected");
}

// RTU over a socat pair whose link names outlive it: the line goes away with socat, and the master
// reopens the same path once a new pair stands there.
TEST(DeadConnection, RtuReopensThePortByItsPath) {
  auto dir = std::filesystem::temp_directory_path() / ("brimlet-reopen-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto a = (dir / "a").string(), b = (dir / "b").string();
  struct Line {
    mt::Subprocess socat;
    std::optional<mt::Subprocess> slave;
    Line(const std::string& a, const std::string& b)
        : socat({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}) {
      for (int i = 0; i < 500 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); ++i)
        std::this_thread::sleep_for(10ms);  // socat gives no readiness signal but the links
      slave.emplace(std::vector<std::string>{BRIMLET_LIBMODBUS_PEER, "rtu-server", a});
      EXPECT_EQ(slave->read_line(), "ready");
    }
  };
  auto line = std::make_unique<Line>(a, b);

  EngineHarness engine;
  expect_ok(
      engine.call("connect_rtu",
                  {{"serialConfig", {{"port_name", b}, {"baud_rate", 115200}}}, {"unitId", 1}, {"timeoutMs", 1000}}));
  const json args = {{"tags", {tag("a", 5)}}};
  EXPECT_EQ(numbers(engine.call("read_tags", args)), std::vector<double>{1005});

  line.reset();
  std::filesystem::remove(a);
  std::filesystem::remove(b);
  auto lost = engine.call("read_tags", args);
  expect_ok(lost);
  EXPECT_TRUE(std::isnan(numbers(lost)[0]));
  auto events = engine.wait_events("tcp-event", 1);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events[0]["detail"].get<std::string>().starts_with(b + ": Connection lost: ")) << events[0];
  auto missing = engine.call("read_tags", args);
  EXPECT_TRUE(missing.error.starts_with("Connection lost: Serial open failed: ")) << missing.error;

  line = std::make_unique<Line>(a, b);
  auto again = poll_until_read(engine, args);
  expect_ok(again);
  EXPECT_EQ(numbers(again), std::vector<double>{1005});
  EXPECT_EQ(tcp_events(engine).back(), "connect serial " + b + " 115200 none");
  line.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
