// The five simulator commands driven by name, as the interface drives them, against the engine's
// own slave: their states (empty, loaded, running, paused), their errors, and how locks reach a run.

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/engine_harness.hpp"

namespace {

using brimlet::Reply;
using brimlet::testing::EngineHarness;
using nlohmann::json;
using namespace std::chrono_literals;

json quantity(const std::string& name, const std::string& unit, double initial, double min, double max, double drift,
              bool counter = false, double rate = 0) {
  return {{"name", name}, {"unit", unit},   {"description", ""},    {"initial", initial}, {"min", min},
          {"max", max},   {"drift", drift}, {"isCounter", counter}, {"counterRate", rate}};
}

json profile(json registers, int base = 0) {
  return {{"id", "test"},       {"manufacturer", "m"}, {"model", "m"},
          {"description", "d"}, {"baseAddress", base}, {"registers", std::move(registers)}};
}

// A voltage at 2..3, a fast counter at 4..7 and a steady frequency at 8..9.
json meter() {
  return profile({quantity("U", "V", 230, 200, 260, 0.5), quantity("E", "kWh", 185.9, 0, 0, 0, true, 1e6),
                  quantity("f", "Hz", 50, 0, 100, 0)},
                 2);
}

void expect_ok(const Reply& r) { ASSERT_EQ(r.status, Reply::Status::ok) << r.error; }

std::vector<double> values(EngineHarness& engine) {
  auto r = engine.call("sim_read_values");
  EXPECT_EQ(r.status, Reply::Status::ok) << r.error;
  return r.value.get<std::vector<double>>();
}

// Polls until `done` holds; false when it did not within `limit`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 5s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

// Waits for `ticks` more ticks of a running meter(), counted on its counter.
void wait_ticks(EngineHarness& engine, int ticks) {
  const double from = values(engine)[1];
  ASSERT_TRUE(eventually([&] { return values(engine)[1] >= from + ticks * 0.95e6; }));
}

std::vector<std::uint16_t> registers(EngineHarness& engine, int start, int count) {
  auto r = engine.call("slave_read_registers", {{"start", start}, {"count", count}});
  EXPECT_EQ(r.status, Reply::Status::ok) << r.error;
  return r.value.get<std::vector<std::uint16_t>>();
}

void start_slave(EngineHarness& engine, int registers = 12) {
  expect_ok(engine.call("slave_start_rtu_virtual", {{"registerCount", registers}}));
}

}  // namespace

TEST(SimCommands, WithoutASlaveOrAProfileEveryCommandAnswersItsError) {
  EngineHarness engine;
  struct Case {
    const char* command;
    json args;
    const char* error;  // nullptr: succeeds with null
  } cases[] = {
      {"sim_read_values", json::object(), "No profile loaded"},
      {"sim_lock_register", {{"registerIndex", 0}, {"locked", true}}, "No profile loaded"},
      {"sim_load_profile", {{"profile", meter()}}, "Slave not running"},
      {"sim_start", {{"profile", meter()}, {"intervalMs", 1000}}, "Slave not running"},
      {"sim_stop", json::object(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = engine.call(c.command, c.args);
    if (c.error) {
      EXPECT_EQ(r.status, Reply::Status::failed);
      EXPECT_EQ(r.error, c.error);
    } else {
      expect_ok(r);
      EXPECT_TRUE(r.value.is_null());
    }
  }
  // Nothing above left a profile behind.
  EXPECT_EQ(engine.call("sim_read_values").error, "No profile loaded");
}

TEST(SimCommands, LoadWritesTheStartValuesAndLocksAreCheckedAgainstTheProfile) {
  EngineHarness engine;
  start_slave(engine);
  expect_ok(engine.call("sim_load_profile", {{"profile", meter()}}));
  EXPECT_EQ(values(engine), (std::vector<double>{230, 185.9, 50}));
  // 230.0f = 0x43660000, the counter's fraction is dropped, 50.0f = 0x42480000.
  EXPECT_EQ(registers(engine, 0, 12), (std::vector<std::uint16_t>{0, 0, 0x4366, 0, 0, 0, 0, 185, 0x4248, 0, 0, 0}));

  expect_ok(engine.call("sim_lock_register", {{"registerIndex", 2}, {"locked", true}}));
  auto beyond = engine.call("sim_lock_register", {{"registerIndex", 3}, {"locked", true}});
  EXPECT_EQ(beyond.status, Reply::Status::failed);
  EXPECT_EQ(beyond.error, "Register index 3 out of range");
  auto huge = engine.call("sim_lock_register", {{"registerIndex", 18446744073709551615ull}, {"locked", true}});
  EXPECT_EQ(huge.error, "Register index 18446744073709551615 out of range");

  // Loaded means no task: nothing moves.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(values(engine), (std::vector<double>{230, 185.9, 50}));

  // An empty profile loads; its value list is empty.
  expect_ok(engine.call("sim_load_profile", {{"profile", profile(json::array())}}));
  EXPECT_EQ(engine.call("sim_read_values").value, json::array());
  EXPECT_EQ(engine.call("sim_lock_register", {{"registerIndex", 0}, {"locked", true}}).error,
            "Register index 0 out of range");
}

// The slave serves its whole store from address 0; a template's map puts each holding quantity at its
// address there, and quantities of other tables are not written into it.
TEST(SimCommands, ARegisterMapPlacesTheHoldingQuantitiesInTheStore) {
  EngineHarness engine;
  start_slave(engine);
  auto mapped = profile({quantity("U", "V", 230.46, 0, 300, 0), quantity("I", "A", 5, 0, 10, 0),
                         quantity("E", "kWh", 70000, 0, 0, 0, true, 0)},
                        2);
  mapped["registers"][0].update({{"type", "uint16"}, {"scale", 0.1}});        // 2
  mapped["registers"][1].update({{"area", "input"}, {"type", "int16"}});      // input 2, not in the store
  mapped["registers"][2].update({{"address", 8}, {"type", "uint32"}, {"wordOrder", "little"}});  // 8..9
  expect_ok(engine.call("sim_load_profile", {{"profile", mapped}}));
  EXPECT_EQ(registers(engine, 0, 12), (std::vector<std::uint16_t>{0, 0, 2305, 0, 0, 0, 0, 0, 0x1170, 1, 0, 0}));
}

TEST(SimCommands, RefusedArgumentsChangeNothing) {
  EngineHarness engine;
  start_slave(engine);
  expect_ok(engine.call("sim_load_profile", {{"profile", meter()}}));
  auto broken = meter();
  broken["registers"][1].erase("counterRate");
  auto overlapping = meter();
  overlapping["registers"][2]["address"] = 7;
  struct Case {
    const char* command;
    json args;
    const char* mentions;
  } cases[] = {
      {"sim_start", {{"profile", meter()}, {"intervalMs", 0}}, "intervalMs"},
      {"sim_start", {{"profile", meter()}, {"intervalMs", -5}}, "intervalMs"},
      {"sim_start", {{"profile", broken}, {"intervalMs", 10}}, "missing field `counterRate`"},
      {"sim_load_profile", {{"profile", broken}}, "missing field `counterRate`"},
      {"sim_load_profile", {{"profile", overlapping}}, R"(quantity "f" (registers[2]) overlaps quantity "E")"},
      {"sim_lock_register", {{"registerIndex", -1}, {"locked", true}}, "registerIndex"},
      {"sim_lock_register", {{"registerIndex", 0}, {"locked", "yes"}}, "locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto r = engine.call(c.command, c.args);
    EXPECT_EQ(r.status, Reply::Status::bad_invocation);
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
  }
  std::this_thread::sleep_for(50ms);  // a wrongly started task would have ticked by now
  EXPECT_EQ(values(engine), (std::vector<double>{230, 185.9, 50}));
  EXPECT_EQ(registers(engine, 4, 4), (std::vector<std::uint16_t>{0, 0, 0, 185}));
}

TEST(SimCommands, ALockSetDuringARunHoldsFromTheNextTickAndPausingKeepsTheLastValues) {
  EngineHarness engine;
  start_slave(engine);
  expect_ok(engine.call("sim_start", {{"profile", meter()}, {"intervalMs", 10}}));
  wait_ticks(engine, 3);
  EXPECT_NE(registers(engine, 4, 4), (std::vector<std::uint16_t>{0, 0, 0, 185}));

  // sim_start leaves a profile to lock, and the lock reaches the running task.
  expect_ok(engine.call("sim_lock_register", {{"registerIndex", 0}, {"locked", true}}));
  wait_ticks(engine, 1);  // a tick already under way may still have moved it
  const double held = values(engine)[0];
  const auto held_words = registers(engine, 2, 2);
  wait_ticks(engine, 5);
  EXPECT_EQ(values(engine)[0], held);
  EXPECT_EQ(registers(engine, 2, 2), held_words);  // still written, unchanged

  expect_ok(engine.call("sim_lock_register", {{"registerIndex", 0}, {"locked", false}}));
  EXPECT_TRUE(eventually([&] { return values(engine)[0] != held; }));

  expect_ok(engine.call("sim_stop"));
  std::this_thread::sleep_for(30ms);  // at most one tick follows a stop
  const auto paused = values(engine);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(values(engine), paused);
  expect_ok(engine.call("sim_stop"));  // again: nothing to stop
}

TEST(SimCommands, ALockSetBeforeAStartCarriesIntoTheRunByPosition) {
  EngineHarness engine;
  start_slave(engine);
  expect_ok(engine.call("sim_load_profile", {{"profile", meter()}}));
  expect_ok(engine.call("sim_lock_register", {{"registerIndex", 1}, {"locked", true}}));
  // The interface sends its template without lock flags.
  expect_ok(engine.call("sim_start", {{"profile", meter()}, {"intervalMs", 10}}));
  EXPECT_TRUE(eventually([&] { return values(engine)[0] != 230; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(values(engine)[1], 185.9);
  EXPECT_EQ(registers(engine, 4, 4), (std::vector<std::uint16_t>{0, 0, 0, 185}));
}

TEST(SimCommands, StartRestartsFromTheInitialValuesAndLoadStopsARun) {
  EngineHarness engine;
  start_slave(engine);
  expect_ok(engine.call("sim_start", {{"profile", meter()}, {"intervalMs", 10}}));
  wait_ticks(engine, 5);
  expect_ok(engine.call("sim_stop"));
  ASSERT_GT(values(engine)[1], 185.9 + 4e6);

  // A long period: the first tick comes at once, the next only after a minute.
  expect_ok(engine.call("sim_start", {{"profile", meter()}, {"intervalMs", 60000}}));
  EXPECT_TRUE(eventually([&] { return values(engine)[1] > 185.9; }));
  EXPECT_LE(values(engine)[1], 185.9 + 1.05e6);

  // Loading stops the run and puts the start values back.
  expect_ok(engine.call("sim_start", {{"profile", meter()}, {"intervalMs", 10}}));
  wait_ticks(engine, 2);
  expect_ok(engine.call("sim_load_profile", {{"profile", meter()}}));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(values(engine), (std::vector<double>{230, 185.9, 50}));
  EXPECT_EQ(registers(engine, 4, 4), (std::vector<std::uint16_t>{0, 0, 0, 185}));
}

TEST(SimCommands, StoppingOrReplacingTheSlaveStopsItsRun) {
  for (const char* how : {"slave_stop", "slave_start"}) {
    SCOPED_TRACE(how);
    EngineHarness engine;
    start_slave(engine);
    expect_ok(engine.call("sim_start", {{"profile", meter()}, {"intervalMs", 10}}));
    wait_ticks(engine, 1);
    if (std::string(how) == "slave_stop") {
      expect_ok(engine.call("slave_stop"));
      EXPECT_EQ(engine.call("sim_start", {{"profile", meter()}, {"intervalMs", 10}}).error, "Slave not running");
    } else {
      start_slave(engine);
    }
    std::this_thread::sleep_for(30ms);  // at most one tick follows a stop
    const auto stopped = values(engine);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(values(engine), stopped);
  }
}
