// The slave workspace's simulation and `brimlet simulate`, given the same template and seed, serve the
// same registers, as a libmodbus master reads them from each.

#include <gtest/gtest.h>
#include <modbus.h>
#include <signal.h>

#include <thread>

#include "engine/fleet/builtin_templates.hpp"
#include "tests/fleet/simulator.hpp"
#include "tests/slave/slave_fixture.hpp"

namespace brimlet::fleet_test {
namespace {

using brimlet::testing::EngineHarness;

constexpr int kUnit = 3;
constexpr int kFirst = 30769;  // the sma-inverter template's registers
constexpr int kCount = 46;

std::vector<std::uint16_t> read_from(unsigned short port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_slave(ctx, kUnit);
  std::vector<std::uint16_t> words(kCount);
  EXPECT_EQ(modbus_connect(ctx), 0);
  if (modbus_read_registers(ctx, kFirst, kCount, words.data()) != kCount) words.clear();
  modbus_close(ctx);
  modbus_free(ctx);
  return words;
}

// One tick an hour: after the first, which both take at start, the values stand still while read.
std::vector<std::uint16_t> from_simulate(const std::string& seed) {
  Simulator sim({"--template", "sma-inverter", "--tcp", "127.0.0.1:0", "--unit", std::to_string(kUnit), "--tick",
                 "3600000", "--seed", seed, "--json"});
  auto lines = sim.read_until_ready();
  EXPECT_EQ(lines.size(), 2u) << sim.error_output();
  if (lines.empty()) return {};
  auto words = read_from(port_of(lines[0]));
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait_exit(), 0);
  return words;
}

std::vector<std::uint16_t> from_workspace(std::optional<std::uint64_t> seed) {
  EngineHarness engine;
  auto port = slave_test::free_port();
  auto config = slave_test::slave_config(port, 31000);
  config["unitId"] = kUnit;
  auto started = engine.call("slave_start", config);
  EXPECT_EQ(started.status, Reply::Status::ok) << started.error;
  json args = {{"profile", json::parse(find_builtin_template("sma-inverter")->json)}, {"intervalMs", 3600000}};
  if (seed) args["seed"] = *seed;
  auto simulating = engine.call("sim_start", args);
  EXPECT_EQ(simulating.status, Reply::Status::ok) << simulating.error;
  // The first tick comes at once, on another thread: read once its values are out.
  std::vector<double> initial;
  for (const auto& q : args["profile"]["registers"]) initial.push_back(q["initial"].get<double>());
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (engine.call("sim_read_values").value == json(initial) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  return read_from(port);
}

TEST(WorkspaceSeed, TheSlaveWorkspaceAndSimulateServeTheSameRegistersForTheSameSeed) {
  auto simulated = from_simulate("5");
  ASSERT_EQ(simulated.size(), std::size_t{kCount});
  EXPECT_EQ(from_workspace(5), simulated);
  EXPECT_NE(from_workspace(6), simulated);
  EXPECT_EQ(from_workspace(6), from_workspace(6));
}

TEST(WorkspaceSeed, ASeedThatIsNotANumberIsRefusedAndStartsNothing) {
  EngineHarness engine;
  auto port = slave_test::free_port();
  ASSERT_EQ(engine.call("slave_start", slave_test::slave_config(port, 100)).status, Reply::Status::ok);
  auto refused = engine.call("sim_start", {{"profile", json::parse(find_builtin_template("pm5560")->json)},
                                           {"intervalMs", 1000},
                                           {"seed", "five"}});
  EXPECT_EQ(refused.status, Reply::Status::bad_invocation);
  EXPECT_EQ(engine.call("engine_state").value["simulation"]["running"], false);
}

}  // namespace
}  // namespace brimlet::fleet_test
