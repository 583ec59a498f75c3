// The bus scan over this tool's own virtual slave and over a pseudo-terminal device that answers only
// some unit identifiers: results, summaries, where the client goes afterwards, and stopping a scan.

#include <gtest/gtest.h>

#include "tests/discovery/fake_rtu_device.hpp"
#include "tests/support/engine_harness.hpp"

namespace {

using brimlet::Reply;
using brimlet::testing::Bytes;
using brimlet::testing::EngineHarness;
using brimlet::testing::FakeRtuDevice;
using brimlet::testing::SeenRequest;
using nlohmann::json;
using namespace std::chrono_literals;

void expect_ok(const Reply& r) { ASSERT_EQ(r.status, Reply::Status::ok) << r.error; }

json scan_args(int first, int last, const std::string& area = "holding", int address = 0) {
  return {{"registerAddress", address}, {"registerArea", area}, {"startId", first}, {"endId", last}};
}

json found(std::vector<std::pair<int, int>> units) {
  json out = json::array();
  for (auto [unit, value] : units) out.push_back({{"unit_id", unit}, {"value", value}});
  return out;
}

// Details of the "info" connection events so far.
std::vector<std::string> summaries(EngineHarness& engine) {
  std::vector<std::string> out;
  for (const auto& e : engine.events("tcp-event"))
    if (e["event_type"] == "info") out.push_back(e["detail"]);
  return out;
}

json read_one() {
  return {{"tags", {{{"name", "a"}, {"address", 0}, {"type", "uint16"}, {"register_area", "holding"}, {"scale", 1}}}}};
}

void connect_to(EngineHarness& engine, const FakeRtuDevice& device) {
  expect_ok(engine.call(
      "connect_rtu",
      {{"serialConfig", {{"port_name", device.path()}, {"baud_rate", 115200}}}, {"unitId", 1}, {"timeoutMs", 1000}}));
}

// Unit 1 holds 1234 in holding register 0, 4321 in input register 0 and its coil and discrete input 0
// are on; unit 3 holds 0; unit 4 has no such register (exception 2); every other unit is silent.
std::optional<Bytes> some_units(const SeenRequest& r) {
  if (r.unit() == 1) {
    switch (r.function()) {
      case 1:
      case 2:
        return FakeRtuDevice::bits(1, r.function(), true);
      case 3:
        return FakeRtuDevice::registers(1, 3, {1234});
      case 4:
        return FakeRtuDevice::registers(1, 4, {4321});
    }
  }
  if (r.unit() == 3) return FakeRtuDevice::registers(3, r.function(), {0});
  if (r.unit() == 4) return FakeRtuDevice::exception(4, r.function(), 2);
  return std::nullopt;
}

}  // namespace

TEST(BusScan, OwnVirtualSlaveAnswersEveryUnitButBroadcast) {
  EngineHarness engine;
  expect_ok(engine.call("slave_start_rtu_virtual", {{"registerCount", 10}}));
  expect_ok(engine.call("slave_write_register", {{"address", 0}, {"value", 1234}}));
  expect_ok(engine.call("connect_rtu_virtual", {{"unitId", 1}}));
  expect_ok(engine.call("stop_scan_bus"));  // with no scan running: the next scan lowers the flag again

  auto reply = engine.call("scan_bus", scan_args(0, 3));
  expect_ok(reply);
  EXPECT_EQ(reply.value, found({{1, 1234}, {2, 1234}, {3, 1234}}));
  // The slave serves holding registers only: a coil read gets an exception, which is no find.
  auto coils = engine.call("scan_bus", scan_args(1, 2, "coil"));
  expect_ok(coils);
  EXPECT_EQ(coils.value, json::array());
  EXPECT_EQ(summaries(engine),
            (std::vector<std::string>{"Bus scan complete: 3/4 devices found", "Bus scan complete: 0/2 devices found"}));

  auto read = engine.call("read_tags", read_one());  // the client is back in the slot
  expect_ok(read);
  EXPECT_EQ(read.value[0]["Float64"], 1234);
  // The probes left no traffic lines: the first two are the read's, and no more follow.
  auto traffic = engine.wait_events("traffic-log", 2);
  ASSERT_EQ(traffic.size(), 2u);
  EXPECT_EQ(traffic[0]["direction"], "TX");
  EXPECT_EQ(traffic[0]["function_code"], 3);
  EXPECT_EQ(traffic[0]["address"], 0);
}

TEST(BusScan, ListsTheUnitsThatAnswerWithDataAndLeavesTheClientOnTheLastOne) {
  FakeRtuDevice device(some_units);
  EngineHarness engine;
  connect_to(engine, device);

  auto reply = engine.call("scan_bus", scan_args(1, 4, "holding", 7));
  expect_ok(reply);
  EXPECT_EQ(reply.value.dump(), R"([{"unit_id":1,"value":1234},{"unit_id":3,"value":0}])");
  EXPECT_EQ(summaries(engine), std::vector<std::string>{"Bus scan complete: 2/4 devices found"});
  auto probes = device.seen();
  ASSERT_EQ(probes.size(), 4u);  // one probe per unit, no retries
  for (std::size_t i = 0; i < probes.size(); ++i) {
    EXPECT_EQ(probes[i].unit(), i + 1);
    EXPECT_EQ(Bytes(probes[i].frame.begin() + 1, probes[i].frame.begin() + 6), (Bytes{3, 0, 7, 0, 1}));
  }

  // Put back, addressed to the last unit probed.
  engine.call("read_tags", read_one());
  ASSERT_EQ(device.seen().size(), 5u);
  EXPECT_EQ(device.seen().back().unit(), 4);

  // Start after end: no probe, nothing found, the client stays as it was.
  auto empty = engine.call("scan_bus", scan_args(10, 5));
  expect_ok(empty);
  EXPECT_EQ(empty.value, json::array());
  EXPECT_EQ(summaries(engine).back(), "Bus scan complete: 0/0 devices found");
  engine.call("read_tags", read_one());
  ASSERT_EQ(device.seen().size(), 6u);
  EXPECT_EQ(device.seen().back().unit(), 4);
}

TEST(BusScan, TheAreaPicksTheFunctionAndTheValueIsTheFirstElement) {
  FakeRtuDevice device(some_units);
  EngineHarness engine;
  connect_to(engine, device);
  struct Case {
    const char* area;
    int function;
    int value;
  } cases[] = {{"coil", 1, 1}, {"discrete", 2, 1}, {"input", 4, 4321}, {"holding", 3, 1234}, {"Coil", 3, 1234}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    auto reply = engine.call("scan_bus", scan_args(1, 1, c.area));
    expect_ok(reply);
    EXPECT_EQ(reply.value, found({{1, c.value}}));
    EXPECT_EQ(device.seen().back().function(), c.function);
    EXPECT_EQ(summaries(engine).back(), "Bus scan complete: 1/1 devices found");
  }
}

TEST(BusScan, AStopDuringASilentProbeEndsTheScanAtOnceAndDisconnects) {
  // Units 1 and 7 answer, 2 to 6 refuse at once, every unit from 8 on is silent.
  auto answer = [](const SeenRequest& r) -> std::optional<Bytes> {
    if (r.unit() == 1 || r.unit() == 7)
      return FakeRtuDevice::registers(r.unit(), 3, {static_cast<std::uint16_t>(r.unit() * 11)});
    if (r.unit() < 7) return FakeRtuDevice::exception(r.unit(), 3, 2);
    return std::nullopt;
  };
  for (const char* stop : {"stop_scan_bus", "disconnect"}) {
    SCOPED_TRACE(stop);
    FakeRtuDevice device(answer);
    EngineHarness engine;
    connect_to(engine, device);
    auto scan = engine.start("scan_bus", scan_args(1, 50));
    ASSERT_TRUE(device.wait_for_unit(8));
    auto stopped = std::chrono::steady_clock::now();
    expect_ok(engine.call(stop));
    auto reply = scan.get();
    // Well inside the probe's 1 s limit: the probe was abandoned, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 900ms);
    expect_ok(reply);
    EXPECT_EQ(reply.value, found({{1, 11}, {7, 77}}));
    EXPECT_EQ(summaries(engine), std::vector<std::string>{"Bus scan cancelled: 2/50 devices found (stopped at ID 8)"});
    EXPECT_EQ(device.seen().size(), 8u);
    EXPECT_EQ(engine.call("read_tags", read_one()).error, "Not connected");
  }
}

TEST(BusScan, WithoutAClientItFailsAndSaysNothing) {
  EngineHarness engine;
  auto reply = engine.call("scan_bus", scan_args(1, 3));
  EXPECT_EQ(reply.status, Reply::Status::failed);
  EXPECT_EQ(reply.error, "Not connected to a serial port");
  EXPECT_TRUE(engine.events("tcp-event").empty());
  EXPECT_EQ(engine.call("scan_bus", scan_args(1, 300)).status, Reply::Status::bad_invocation);
}
