// Requests beyond reads and writes, sent by name as the interface sends them, to servers that other
// people wrote: pymodbus over TCP (mask write, read/write multiple, device identification, diagnostics,
// raw requests) and libmodbus over RTU (report server id, the register requests, raw requests).

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/master/master_support.hpp"

namespace {

using namespace brimlet::master_test;

// pymodbus on a loopback port: holding register i holds 1000 + i (100 registers), and a device
// identification with seven objects (see the script).
struct PymodbusPeer {
  mt::Subprocess process{{"/usr/bin/python3", BRIMLET_SOURCE_DIR "/tests/peers/pymodbus_server.py"}};
  int port = std::stoi(process.read_line().substr(5));
};

std::vector<double> holding(EngineHarness& engine, int address, int count) {
  json tags = json::array();
  for (int i = 0; i < count; ++i) tags.push_back(tag("r", address + i));
  return numbers(engine.call("read_tags", {{"tags", tags}}));
}

void expect_error(const Reply& reply, const std::string& text) {
  EXPECT_EQ(reply.status, Reply::Status::failed) << reply.value.dump();
  EXPECT_EQ(reply.error, text);
}

void expect_refused(const Reply& reply, const std::string& part) {
  EXPECT_EQ(reply.status, Reply::Status::bad_invocation) << reply.value.dump();
  EXPECT_NE(reply.error.find(part), std::string::npos) << reply.error;
}

}  // namespace

TEST(DeviceRequests, APymodbusServerAnswersEveryRequestAndItsRefusalsAreNamed) {
  PymodbusPeer peer;
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(peer.port)}}));

  // (1001 AND 0x00F2) OR (0x0025 AND NOT 0x00F2) = 0x00E0 | 0x0005.
  auto masked = engine.call("mask_write", {{"address", 1}, {"andMask", 0x00F2}, {"orMask", 0x0025}});
  expect_ok(masked);
  EXPECT_EQ(masked.value, nullptr);
  EXPECT_EQ(holding(engine, 1, 1), std::vector<double>{0x00E5});

  // The write happens before the read.
  auto exchanged = engine.call("read_write_registers",
                               {{"readAddress", 0}, {"readCount", 4}, {"writeAddress", 2}, {"values", {7, 65535}}});
  expect_ok(exchanged);
  EXPECT_EQ(exchanged.value, json({1000, 0x00E5, 7, 65535}));

  struct Identification {
    json args;
    json objects;
  };
  const json basic = {{"0", "Brimlet Test Vendor"}, {"1", "BTV-1"}, {"2", "3.2"}};
  json regular = basic;
  regular.update({{"3", "https://example.invalid"}, {"4", "Peer"}, {"5", "Model 7"}, {"6", "tests"}});
  const Identification identifications[] = {
      {{{"category", "basic"}}, basic},
      {{{"category", "regular"}}, regular},
      {{{"category", "extended"}}, regular},
      {{{"category", "individual"}, {"objectId", 5}}, {{"5", "Model 7"}}},
  };
  for (const auto& c : identifications) {
    auto reply = engine.call("read_device_identification", c.args);
    expect_ok(reply);
    EXPECT_EQ(reply.value["objects"], c.objects) << c.args.dump();
    EXPECT_EQ(reply.value["conformity"], 0x83) << c.args.dump();
  }

  // pymodbus takes query data as 16-bit words: an even number of bytes.
  auto echoed = engine.call("diagnostics_echo", {{"data", "ab cd"}});
  expect_ok(echoed);
  EXPECT_EQ(echoed.value, "ABCD");

  auto raw = engine.call("raw_request", {{"functionCode", 3}, {"data", "00020002"}});
  expect_ok(raw);
  EXPECT_EQ(raw.value, json({{"functionCode", 3}, {"data", "040007FFFF"}, {"exception", nullptr}}));
  raw = engine.call("raw_request", {{"functionCode", 0x41}, {"data", "0102"}});
  expect_ok(raw);
  EXPECT_EQ(raw.value, json({{"functionCode", 0x41}, {"data", ""}, {"exception", 1}}));

  // Exceptions are named; nothing is written.
  expect_error(engine.call("mask_write", {{"address", 500}, {"andMask", 0}, {"orMask", 0}}),
               "Exception: IllegalDataAddress");
  expect_error(
      engine.call("read_write_registers", {{"readAddress", 0}, {"readCount", 1}, {"writeAddress", 500}, {"values", {1}}}),
      "Exception: IllegalDataAddress");
  EXPECT_EQ(holding(engine, 0, 4), (std::vector<double>{1000, 0x00E5, 7, 65535}));

  // Bad arguments are refused before anything is sent. Events arrive in batches: wait for the entries
  // of the 13 requests above (each answered) before counting.
  auto requests_sent = [&] {
    const auto log = traffic(engine);
    return std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("TX"); });
  };
  const std::ptrdiff_t sent_before = 13;
  wait_traffic(engine, 2 * sent_before);
  ASSERT_EQ(requests_sent(), sent_before);
  expect_refused(engine.call("raw_request", {{"functionCode", 0}, {"data", ""}}), "1 to 127");
  expect_refused(engine.call("raw_request", {{"functionCode", 128}, {"data", ""}}), "1 to 127");
  expect_refused(engine.call("raw_request", {{"functionCode", 3}, {"data", "0A1"}}), "hexadecimal");
  expect_refused(engine.call("diagnostics_echo", {{"data", std::string(502, 'A')}}), "at most 250");
  expect_refused(engine.call("read_device_identification", {{"category", "all"}}), "basic");
  expect_error(
      engine.call("read_write_registers", {{"readAddress", 0}, {"readCount", 126}, {"writeAddress", 0}, {"values", {1}}}),
      "readCount must be 1 to 125");
  expect_error(engine.call("read_write_registers", {{"readAddress", 0},
                                                    {"readCount", 1},
                                                    {"writeAddress", 0},
                                                    {"values", std::vector<int>(122, 1)}}),
               "values must hold 1 to 121 registers");
  expect_error(engine.call("read_write_registers",
                           {{"readAddress", 65535}, {"readCount", 2}, {"writeAddress", 0}, {"values", {1}}}),
               "The registers must end at address 65535 or below");
  EXPECT_EQ(requests_sent(), sent_before);

  // Logged like any other request: the request's data, then the answer's.
  const auto log = traffic(engine);
  EXPECT_EQ(log[0], "TX 22 1 00 01 00 F2 00 25 6");
  EXPECT_EQ(log[1], "RX 22 1 00 01 00 F2 00 25 6");
  EXPECT_NE(std::find(log.begin(), log.end(), "RX 65 0 Exception: IllegalFunction 0"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "RX 8 0 00 00 AB CD 4"), log.end());
}

TEST(DeviceRequests, ALibmodbusSlaveOverRtuAnswersAndRefuses) {
  auto dir = std::filesystem::temp_directory_path() / ("brimlet-devreq-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto a = (dir / "a").string(), b = (dir / "b").string();
  mt::Subprocess socat({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
  for (int i = 0; i < 500 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); ++i)
    std::this_thread::sleep_for(10ms);
  mt::Subprocess slave({BRIMLET_LIBMODBUS_PEER, "rtu-server", a});
  ASSERT_EQ(slave.read_line(), "ready");

  EngineHarness engine;
  expect_ok(engine.call("connect_rtu", {{"serialConfig", {{"port_name", b}, {"baud_rate", 115200}}},
                                        {"unitId", 1},
                                        {"timeoutMs", 1000}}));
  // libmodbus reports its own server id (180), running, and "LMB" with its version.
  auto id = engine.call("report_server_id");
  expect_ok(id);
  EXPECT_EQ(id.value["serverId"], 180);
  EXPECT_EQ(id.value["running"], true);
  EXPECT_EQ(id.value["data"].get<std::string>().substr(0, 6), "4C4D42");

  expect_ok(engine.call("mask_write", {{"address", 10}, {"andMask", 0xFF00}, {"orMask", 0x0012}}));
  auto exchanged = engine.call("read_write_registers",
                               {{"readAddress", 9}, {"readCount", 3}, {"writeAddress", 11}, {"values", {4242}}});
  expect_ok(exchanged);
  EXPECT_EQ(exchanged.value, json({1009, (1010 & 0xFF00) | 0x0012, 4242}));

  // An exception over RTU is named, for a typed request and a raw one.
  expect_error(engine.call("mask_write", {{"address", 5000}, {"andMask", 0}, {"orMask", 0}}),
               "Exception: IllegalDataAddress");
  auto refused = engine.call("raw_request", {{"functionCode", 3}, {"data", "13880001"}});
  expect_ok(refused);
  EXPECT_EQ(refused.value, json({{"functionCode", 3}, {"data", ""}, {"exception", 2}}));
  auto raw = engine.call("raw_request", {{"functionCode", 4}, {"data", "00050001"}});
  expect_ok(raw);
  EXPECT_EQ(raw.value, json({{"functionCode", 4}, {"data", "0207D5"}, {"exception", nullptr}}));
  std::filesystem::remove_all(dir);
}
