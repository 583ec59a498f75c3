// A master's writes hold: mbpoll writes a locked quantity of a meter and the power limit (a setpoint) of
// an inverter of `brimlet simulate`, and reads both back ten ticks later; the inverter's power follows.

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <thread>

#include "tests/fleet/simulator.hpp"

namespace brimlet::fleet_test {
namespace {

const std::string kToken = "writes-test-token";

// mbpoll once on unit 1 of 127.0.0.1:`port` with zero-based addresses: writes `values` when given.
Finished mbpoll(unsigned short port, std::vector<std::string> options, std::vector<std::string> values = {}) {
  std::vector<std::string> argv{"mbpoll", "-m", "tcp", "-p", std::to_string(port), "-a", "1", "-0", "-1", "-o", "2"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("127.0.0.1");
  argv.insert(argv.end(), values.begin(), values.end());
  return run_program(argv);
}

// The value mbpoll printed for `address` ("[3019]: \t60").
std::optional<double> printed(const std::string& output, int address) {
  std::smatch m;
  if (!std::regex_search(output, m, std::regex("\\[" + std::to_string(address) + "\\]:\\s*(-?[0-9.eE+-]+)")))
    return std::nullopt;
  return std::stod(m[1]);
}

TEST(WritesHold, MbpollWritesALockedQuantityAndASetpointAndReadsThemBackTenTicksLater) {
  ScratchDir dir;
  auto fleet = dir.write("plant.json", R"({"seed": 3, "tick": 20, "devices": [
      {"name": "meter", "template": "pm5560", "tcp": "127.0.0.1:0"},
      {"name": "inverter", "template": "sunspec-inverter", "tcp": "127.0.0.1:0"}]})");
  Simulator sim({"--fleet", fleet.string(), "--json", "--listen", "127.0.0.1:0", "--token", kToken});
  auto lines = sim.read_until_ready();
  ASSERT_EQ(lines.size(), 4u) << sim.error_output();
  const auto meter = port_of(lines[0]), inverter = port_of(lines[1]);
  const auto wire = static_cast<unsigned short>(std::stoul(
      std::regex_replace(lines[2]["url"].get<std::string>(), std::regex(R"(http://127\.0\.0\.1:(\d+)/.*)"), "$1")));
  auto call = [&](const char* name, json args) { return call_wire(wire, kToken, name, args); };
  auto ticks = [&] { return call("fleet_status", json::object())["ok"]["devices"][0]["ticks"].get<std::uint64_t>(); };
  auto value = [&](const char* device, const std::string& name) {
    const auto reply = call("fleet_read_values", {{"device", device}});
    for (const auto& q : reply["ok"])
      if (q["name"] == name) return q["value"].get<double>();
    ADD_FAILURE() << "no " << name;
    return 0.0;
  };
  auto ten_ticks = [&] {
    const auto until = ticks() + 10;
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (ticks() < until && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
    ASSERT_GE(ticks(), until);
  };

  ASSERT_EQ(call("fleet_lock", {{"device", "meter"}, {"quantity", "Frequency"}, {"locked", true}})["status"], 200);
  auto wrote = mbpoll(meter, {"-t", "4:float", "-B", "-r", "3019"}, {"60"});
  ASSERT_EQ(wrote.code, 0) << wrote.output;
  wrote = mbpoll(inverter, {"-t", "4", "-r", "40126"}, {"50"});  // WMaxLimPct: 50 % of 60 kW
  ASSERT_EQ(wrote.code, 0) << wrote.output;
  const double power_then = value("inverter", "W");
  ten_ticks();

  auto frequency = mbpoll(meter, {"-t", "4:float", "-B", "-r", "3019", "-c", "1"});
  EXPECT_EQ(printed(frequency.output, 3019), 60.0) << frequency.output;
  auto limit = mbpoll(inverter, {"-t", "4", "-r", "40126", "-c", "1"});
  EXPECT_EQ(printed(limit.output, 40126), 50.0) << limit.output;
  EXPECT_EQ(value("meter", "Frequency"), 60.0);
  EXPECT_EQ(value("inverter", "WMaxLimPct"), 50.0);
  // The inverter's power heads for its new limit, 30 kW, with a 2 s time constant: ten 20 ms ticks
  // take it about a tenth of the way down.
  const double power_now = value("inverter", "W");
  EXPECT_LT(power_now, power_then - 0.05 * (power_then - 30000)) << power_then;
  EXPECT_GT(power_now, 30000);

  // Freed, the meter's frequency walks again from where the master left it.
  ASSERT_EQ(call("fleet_lock", {{"device", "meter"}, {"quantity", "Frequency"}, {"locked", false}})["status"], 200);
  ten_ticks();
  EXPECT_NE(value("meter", "Frequency"), 60.0);
  EXPECT_NEAR(value("meter", "Frequency"), 60.0, 0.002 * 12);
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait_exit(), 0);
}

}  // namespace
}  // namespace brimlet::fleet_test
