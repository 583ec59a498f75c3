// Several devices polled at once on named connections: each keeps its own values, traffic and events,
// a device that never answers holds up no other, and names and the number of connections are checked.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "engine/app_state.hpp"
#include "tests/master/master_support.hpp"

namespace {

using namespace brimlet::master_test;

// A device that takes the connection (the system completes it) and never answers a request.
class SilentDevice {
 public:
  SilentDevice() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port = ntohs(address.sin_port);
  }
  ~SilentDevice() { ::close(fd_); }
  int port = 0;

 private:
  int fd_ = -1;
};

json named(const std::string& connection, json args) {
  args["connection"] = connection;
  return args;
}

// The entries of list_connections by name, as "transport address state".
std::map<std::string, std::string> listed(const json& connections) {
  std::map<std::string, std::string> out;
  for (const auto& c : connections)
    out[c["name"].get<std::string>()] = (c["transport"].is_null() ? "-" : c["transport"].get<std::string>()) + " " +
                                        (c["address"].is_null() ? "-" : c["address"].get<std::string>()) + " " +
                                        c["state"].get<std::string>();
  return out;
}

TEST(NamedConnections, ADeadDeviceHoldsUpNoOtherAndValuesNeverCross) {
  LibmodbusPeer meter_device, plc_device;
  SilentDevice dead_device;
  EngineHarness engine;
  expect_ok(engine.call("connect", named("meter", {{"config", tcp_config(meter_device.port)}})));
  expect_ok(engine.call("connect", named("plc", {{"config", tcp_config(plc_device.port)}})));
  auto dead_config = tcp_config(dead_device.port);
  dead_config["timeout_ms"] = 3000;
  expect_ok(engine.call("connect", named("dead", {{"config", dead_config}})));
  // Both peers start with the same registers: different values written through each connection show
  // a read that went to the wrong device.
  expect_ok(engine.call("write_tag", named("meter", {{"tag", tag("v", 7)}, {"value", 111}})));
  expect_ok(engine.call("write_tag", named("plc", {{"tag", tag("v", 7)}, {"value", 222}})));

  auto dead_read = engine.start("read_tags", named("dead", {{"tags", {tag("v", 7)}}}));
  constexpr int kPolls = 10;
  auto poll = [&engine](const std::string& connection, double own) {
    for (int i = 0; i < kPolls; ++i) {
      auto reply = engine.call("read_tags", named(connection, {{"tags", {tag("v", 7), tag("w", 8)}}}));
      ASSERT_EQ(reply.status, Reply::Status::ok) << connection << ": " << reply.error;
      EXPECT_EQ(numbers(reply), (std::vector<double>{own, 1008})) << connection;
    }
  };
  std::thread meter_poller(poll, "meter", 111);
  std::thread plc_poller(poll, "plc", 222);
  meter_poller.join();
  plc_poller.join();
  // Twenty reads on the other connections came back while the dead device's one read still waits out
  // its time limit.
  EXPECT_EQ(dead_read.wait_for(0s), std::future_status::timeout);
  auto dead = dead_read.get();
  expect_ok(dead);
  EXPECT_TRUE(std::isnan(numbers(dead)[0]));

  // Each connection's traffic names it and carries its own device's values only. Entries reach the
  // events a moment after the replies: wait for the last of them.
  std::map<std::string, std::vector<std::string>> rx;
  const auto complete = [&rx] {
    return rx.size() == 3 && rx["meter"].size() >= std::size_t{kPolls} && rx["plc"].size() >= std::size_t{kPolls} &&
           !rx["dead"].empty();
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    rx.clear();
    const auto events = engine.events("traffic-log");
    for (const auto& e : events)
      if (e["direction"] == "RX") rx[e["connection"].get<std::string>()].push_back(e["data"].get<std::string>());
    if (complete() || std::chrono::steady_clock::now() > deadline) break;
    engine.wait_events("traffic-log", events.size() + 1, 100ms);
  }
  ASSERT_EQ(rx.size(), 3u);
  ASSERT_EQ(rx["meter"].size(), std::size_t{kPolls});
  ASSERT_EQ(rx["plc"].size(), std::size_t{kPolls});
  for (const auto& data : rx["meter"]) EXPECT_EQ(data, R"(["0x006F", "0x03F0"])");
  for (const auto& data : rx["plc"]) EXPECT_EQ(data, R"(["0x00DE", "0x03F0"])");
  ASSERT_EQ(rx["dead"].size(), 1u);
  EXPECT_TRUE(rx["dead"][0].starts_with("Timeout")) << rx["dead"][0];

  const auto address = [](int port) { return "127.0.0.1:" + std::to_string(port); };
  std::map<std::string, std::string> connected;
  for (const auto& e : engine.events("tcp-event"))
    if (e["event_type"] == "connecting") connected[e["connection"].get<std::string>()] = e["detail"].get<std::string>();
  EXPECT_EQ(connected, (std::map<std::string, std::string>{{"dead", address(dead_device.port)},
                                                           {"meter", address(meter_device.port)},
                                                           {"plc", address(plc_device.port)}}));

  auto listing = engine.call("list_connections");
  expect_ok(listing);
  EXPECT_EQ(listing.value[0]["name"], "default");  // always there, always first
  EXPECT_EQ(listed(listing.value),
            (std::map<std::string, std::string>{{"default", "- - disconnected"},
                                                {"dead", "tcp " + address(dead_device.port) + " connected"},
                                                {"meter", "tcp " + address(meter_device.port) + " connected"},
                                                {"plc", "tcp " + address(plc_device.port) + " connected"}}));
  EXPECT_EQ(engine.call("engine_state").value["connections"], listing.value);

  // Disconnecting a named connection removes it and leaves the others polling.
  expect_ok(engine.call("disconnect", named("plc", json::object())));
  EXPECT_EQ(engine.call("read_tags", named("plc", {{"tags", {tag("v", 7)}}})).error, "Not connected");
  EXPECT_EQ(numbers(engine.call("read_tags", named("meter", {{"tags", {tag("v", 7)}}}))), (std::vector<double>{111}));
  EXPECT_EQ(listed(engine.call("list_connections").value).count("plc"), 0u);
  auto last = engine.events("tcp-event").back();
  EXPECT_EQ(last["event_type"], "disconnect");
  EXPECT_EQ(last["connection"], "plc");
}

TEST(NamedConnections, TheDefaultConnectionIsTheUnnamedOne) {
  LibmodbusPeer device;
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(device.port)}}));
  EXPECT_EQ(numbers(engine.call("read_tags", named("default", {{"tags", {tag("v", 3)}}}))),
            (std::vector<double>{1003}));
  EXPECT_EQ(engine.call("read_tags", named("other", {{"tags", {tag("v", 3)}}})).error, "Not connected");
  auto traffic = engine.wait_events("traffic-log", 2);
  EXPECT_EQ(traffic[0]["connection"], "default");
  EXPECT_EQ(engine.events("tcp-event")[0]["connection"], "default");
  // The default connection is emptied, never removed.
  expect_ok(engine.call("disconnect", named("default", json::object())));
  EXPECT_EQ(listed(engine.call("list_connections").value),
            (std::map<std::string, std::string>{{"default", "- - disconnected"}}));
  EXPECT_EQ(engine.call("read_tags", {{"tags", {tag("v", 3)}}}).error, "Not connected");
}

TEST(NamedConnections, RefusesBadNamesAndMoreThanTheLimit) {
  EngineHarness engine;
  const json bad_names[] = {"", std::string(65, 'x'), 5, "tab\tname", json::array({"a"})};
  const std::pair<const char*, json> commands[] = {
      {"connect", {{"config", tcp_config(1)}}},
      {"connect_rtu_virtual", {{"unitId", 1}}},
      {"read_tags", {{"tags", json::array()}}},
      {"write_tag", {{"tag", tag("v", 0)}, {"value", 1}}},
      {"raw_request", {{"functionCode", 17}, {"data", ""}}},
      {"scan_bus", {{"registerAddress", 0}, {"registerArea", "holding"}, {"startId", 1}, {"endId", 2}}},
      {"disconnect", json::object()},
  };
  for (const auto& [command, args] : commands)
    for (const auto& name : bad_names) {
      SCOPED_TRACE(std::string(command) + " " + name.dump());
      json with_name = args;
      with_name["connection"] = name;
      auto reply = engine.call(command, with_name);
      EXPECT_EQ(reply.status, Reply::Status::bad_invocation);
      EXPECT_NE(reply.error.find("`connection`"), std::string::npos) << reply.error;
    }
  EXPECT_EQ(engine.call("list_connections").value.size(), 1u);  // nothing was made
  EXPECT_TRUE(engine.events("tcp-event").empty());

  // 64 connections in all, the default one included. A failed connect keeps its name until disconnected.
  for (int i = 1; i < 64; ++i)
    EXPECT_EQ(engine.call("connect_rtu_virtual", {{"unitId", 1}, {"connection", "d" + std::to_string(i)}}).error,
              "No virtual slave running");
  auto refused = engine.call("connect_rtu_virtual", {{"unitId", 1}, {"connection", "one too many"}});
  EXPECT_EQ(refused.error,
            "Too many connections: at most 64 at a time; disconnect one before connecting 'one too many'");
  auto listing = engine.call("list_connections").value;
  ASSERT_EQ(listing.size(), 64u);
  EXPECT_EQ(listed(listing)["d7"], "- - disconnected");
  // A name that exists is no new connection; a freed place takes a new one.
  EXPECT_EQ(engine.call("connect_rtu_virtual", {{"unitId", 1}, {"connection", "d7"}}).error,
            "No virtual slave running");
  expect_ok(engine.call("disconnect", {{"connection", "d7"}}));
  EXPECT_EQ(engine.call("connect_rtu_virtual", {{"unitId", 1}, {"connection", "one too many"}}).error,
            "No virtual slave running");
  EXPECT_EQ(engine.call("list_connections").value.size(), 64u);
}

TEST(NamedConnections, EveryMasterCommandTakesAConnectionName) {
  EngineHarness engine;
  std::map<std::string, json> arguments;
  for (const auto& c : engine.call("list_commands").value) arguments[c["name"].get<std::string>()] = c["arguments"];
  const json connection = {{"name", "connection"}, {"required", false}};
  for (const char* command :
       {"connect", "connect_rtu", "connect_rtu_virtual", "disconnect", "read_tags", "write_tag", "scan_bus",
        "stop_scan_bus", "mask_write", "read_write_registers", "read_device_identification", "diagnostics_echo",
        "report_server_id", "raw_request"}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(arguments[command].is_array());
    EXPECT_NE(std::find(arguments[command].begin(), arguments[command].end(), connection),
              arguments[command].end());
  }
  EXPECT_EQ(arguments["list_connections"], json::array());
}

}  // namespace

// The packets kept for "Export pcapng" are shared out as the Traffic view shares its entries: 5,000 among
// the open connections, at least 500 each; a removed connection keeps its last 500 for a later export.
TEST(NamedConnections, RecentPacketsAreSharedOutAmongTheOpenConnections) {
  brimlet::MasterConnections connections;
  auto capacity = [&](const std::string& name) { return connections.traffic(name)->capacity(); };
  EXPECT_EQ(capacity("default"), 5000u);
  std::vector<std::shared_ptr<brimlet::MasterConnection>> opened;
  for (int i = 0; i < 3; ++i) opened.push_back(*connections.open("d" + std::to_string(i)));
  EXPECT_EQ(capacity("default"), 1250u);
  EXPECT_EQ(capacity("d2"), 1250u);
  for (int i = 3; i < 20; ++i) opened.push_back(*connections.open("d" + std::to_string(i)));
  EXPECT_EQ(capacity("d19"), 500u);

  auto d0 = connections.traffic("d0");
  const std::uint8_t frame[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
  for (int i = 0; i < 600; ++i) d0->add_rtu(i, frame, brimlet::CaptureDirection::outbound);
  EXPECT_EQ(d0->size(), 500u);

  for (std::size_t i = 1; i < opened.size(); ++i) connections.remove(opened[i]);
  EXPECT_EQ(capacity("default"), 2500u);
  EXPECT_EQ(capacity("d0"), 2500u);
  connections.remove(opened[0]);
  EXPECT_EQ(capacity("default"), 5000u);
  EXPECT_EQ(connections.traffic("d0")->size(), 500u);
  EXPECT_EQ(connections.traffic("never"), nullptr);
}
