#pragma once

// What the master tests share: tags and connection settings as the interface sends them, the libmodbus
// peer, and the traffic log as lines.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/modbus/support.hpp"
#include "tests/support/engine_harness.hpp"

namespace brimlet::master_test {

using brimlet::Reply;
using brimlet::testing::EngineHarness;
using nlohmann::json;
namespace mt = brimlet::modbus::test;
namespace mb = brimlet::modbus;
using namespace std::chrono_literals;

inline json tag(const std::string& name, int address, const std::string& type = "uint16",
                const std::string& area = "holding", double scale = 1.0) {
  return {{"name", name}, {"address", address}, {"type", type}, {"register_area", area}, {"scale", scale}};
}

inline json tcp_config(int port, const std::string& order = "big", int unit = 1) {
  return {{"ip", "127.0.0.1"}, {"port", port}, {"unit_id", unit}, {"endianness", order}};
}

// The values of a read_tags reply as doubles, NaN for null.
inline std::vector<double> numbers(const Reply& reply) {
  std::vector<double> out;
  for (const auto& v : reply.value) out.push_back(v["Float64"].is_null() ? NAN : v["Float64"].get<double>());
  return out;
}

inline void expect_ok(const Reply& r) { ASSERT_EQ(r.status, Reply::Status::ok) << r.error; }

// The libmodbus slave on a loopback port (any free one, or `port`): holding register i holds 1000 + i
// (1000 registers).
struct LibmodbusPeer {
  explicit LibmodbusPeer(int wanted = 0) : process({BRIMLET_LIBMODBUS_PEER, "tcp-server", std::to_string(wanted)}) {}
  mt::Subprocess process;
  int port = std::stoi(process.read_line().substr(5));
};

// Every TX/RX entry received so far as "DIR fc address data length".
inline std::vector<std::string> traffic(EngineHarness& engine) {
  std::vector<std::string> out;
  for (const auto& e : engine.events("traffic-log"))
    out.push_back(e["direction"].get<std::string>() + " " + std::to_string(e["function_code"].get<int>()) + " " +
                  std::to_string(e["address"].get<int>()) + " " + e["data"].get<std::string>() + " " +
                  std::to_string(e["length"].get<int>()));
  return out;
}

inline std::vector<std::string> wait_traffic(EngineHarness& engine, std::size_t count) {
  engine.wait_events("traffic-log", count);
  return traffic(engine);
}

}  // namespace brimlet::master_test
