#include <cmath>
#include <thread>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "engine/sim/random.hpp"
#include "engine/sim/sim_task.hpp"
#include "engine/sim/simulation.hpp"

using namespace brimlet;

namespace {

SimRegisterDef quantity(std::string unit, double initial, double min, double max, double drift, bool counter = false,
                        double rate = 0) {
  SimRegisterDef q;
  q.name = unit + "-quantity";
  q.unit = std::move(unit);
  q.initial = initial;
  q.min = min;
  q.max = max;
  q.drift = drift;
  q.is_counter = counter;
  q.counter_rate = rate;
  return q;
}

SimDeviceProfile profile(std::vector<SimRegisterDef> regs, std::uint16_t base = 0) {
  SimDeviceProfile p;
  p.id = "test";
  p.base_address = base;
  p.registers = std::move(regs);
  return p;
}

}  // namespace

// Expected values were worked out independently (float32 rounding emulated step by step) from the
// generator seeded with state 1.
TEST(Simulation, TickMatchesHandWorkedValuesAndLockedQuantitiesDrawNothing) {
  Simulation sim(profile({quantity("V", 230, 200, 260, 0.5), quantity("A", 10, 0, 100, 0.1),
                          quantity("kWh", 1000, 0, 0, 5, true, 2.0), quantity("Hz", 50, 49, 51, 0.01)}));
  sim_random::set_thread_state(1);
  sim.tick_values();
  EXPECT_FLOAT_EQ(sim.phase(), 0.005981443449854851f);
  EXPECT_DOUBLE_EQ(sim.values()[0], 229.5152988436203);
  EXPECT_DOUBLE_EQ(sim.values()[1], 10.024177989625205);
  EXPECT_DOUBLE_EQ(sim.values()[2], 1001.9143237269983);  // counters ignore drift, min and max
  EXPECT_DOUBLE_EQ(sim.values()[3], 50.0011697671635);    // "Hz" has no load term

  sim.locks()->set(1, true);
  sim.tick_values();
  EXPECT_FLOAT_EQ(sim.phase(), 0.012309908866882324f);
  EXPECT_DOUBLE_EQ(sim.values()[0], 229.16162598765524);
  EXPECT_DOUBLE_EQ(sim.values()[1], 10.024177989625205);
  EXPECT_DOUBLE_EQ(sim.values()[2], 1003.8346152067732);
  EXPECT_DOUBLE_EQ(sim.values()[3], 50.00050797577494);
}

TEST(Simulation, EdgeQuantitiesStayPut) {
  auto inverted = quantity("W", 5, 10, 1, 3);  // min above max
  Simulation sim(profile({quantity("kW", 7, 0, 10, 0), quantity("kWh", 3, 0, 0, 9, true, 0), inverted}));
  for (int i = 0; i < 100; ++i) sim.tick_values();
  EXPECT_EQ(sim.values()[0], 7);   // no drift, no load term for "kW"
  EXPECT_EQ(sim.values()[1], 3);   // a counter with rate 0
  EXPECT_EQ(sim.values()[2], 1);   // settles at max, the task goes on
  Simulation empty(profile({}));
  empty.tick_values();
  EXPECT_GT(empty.phase(), 0.0f);
}

TEST(Simulation, RegisterEncodings) {
  using W = std::vector<std::uint16_t>;
  auto encode = [](double v, RegisterType type, double scale = 1, Endianness order = Endianness::big,
                   bool rounds = false) {
    std::array<std::uint16_t, 4> out{};
    return W(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(encode_quantity(v, type, scale, order, rounds, out)));
  };
  const auto f32 = RegisterType::float32, u64 = RegisterType::uint64;
  EXPECT_EQ(encode(1.0, f32), (W{0x3F80, 0x0000}));
  EXPECT_EQ(encode(1e39, f32), (W{0x7F7F, 0xFFFF}));  // beyond the single range
  EXPECT_EQ(encode(-1e300, f32), (W{0xFF7F, 0xFFFF}));
  // An unscaled counter counts whole units.
  EXPECT_EQ(encode(185.9, u64), (W{0, 0, 0, 185}));
  EXPECT_EQ(encode(-4, u64), (W{0, 0, 0, 0}));
  EXPECT_EQ(encode(NAN, u64), (W{0, 0, 0, 0}));
  EXPECT_EQ(encode(1e30, u64), (W{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(encode(4294967296.0 * 65536 + 5, u64), (W{1, 0, 0, 5}));
  // Scaled quantities are the nearest whole number of steps, in their word order.
  EXPECT_EQ(encode(230.46, RegisterType::uint16, 0.1, Endianness::big, true), (W{2305}));
  EXPECT_EQ(encode(-12.5, RegisterType::int16, 0.01, Endianness::big, true), (W{static_cast<std::uint16_t>(-1250)}));
  EXPECT_EQ(encode(70000, RegisterType::uint16, 1, Endianness::big, true), (W{0xFFFF}));  // clamped
  EXPECT_EQ(encode(0x12345678, RegisterType::uint32, 1, Endianness::little, true), (W{0x5678, 0x1234}));
  EXPECT_EQ(encode(1.0, f32, 1, Endianness::swapped), (W{0x803F, 0x0000}));
  EXPECT_EQ(encode(2.5, RegisterType::float64, 0.5), (W{0x4014, 0, 0, 0}));  // 5.0
}

TEST(Simulation, WriteLaysQuantitiesOutFromTheBaseAddressAndDropsWordsPastTheEnd) {
  SlaveState store(10);
  Simulation(profile({quantity("V", 1.0, 0, 10, 0), quantity("kWh", 0x10002, 0, 0, 0, true, 0)}, 2))
      .write_to_slave(store);
  EXPECT_EQ(store.range_copy(0, 10), (std::vector<std::uint16_t>{0, 0, 0x3F80, 0, 0, 0, 1, 2, 0, 0}));

  SlaveState small(100);
  Simulation(profile({quantity("V", 1.0, 0, 10, 0), quantity("V", 1.0, 0, 10, 0)}, 99)).write_to_slave(small);
  EXPECT_EQ(small.range_copy(98, 5), (std::vector<std::uint16_t>{0, 0x3F80}));
}

TEST(Simulation, ProfileReaderNamesAMissingField) {
  auto j = nlohmann::json::parse(R"({"id":"x","manufacturer":"m","model":"m","description":"d","baseAddress":0,
    "registers":[{"name":"n","unit":"V","description":"","initial":1,"min":0,"max":2,"drift":0,"isCounter":false}]})");
  try {
    json_read::read<SimDeviceProfile>(j);
    FAIL() << "accepted a quantity without counterRate";
  } catch (const json_read::ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("missing field `counterRate`"), std::string::npos) << e.what();
  }
}

TEST(SimulationTask, WritesAtOnceTicksImmediatelyAndStopsOnTheFlag) {
  boost::asio::thread_pool pool(2);
  auto store = std::make_shared<SlaveState>(4);
  auto running = start_simulation(pool.get_executor(), Simulation(profile({quantity("kWh", 0, 0, 0, 0, true, 1e6)})),
                                  store, std::chrono::milliseconds(20));
  // The first expiry is immediate: within a fraction of the period the counter has moved.
  for (int i = 0; i < 200 && running.values->copy()[0] == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(running.values->copy()[0], 0);
  EXPECT_NE(store->range_copy(0, 4), (std::vector<std::uint16_t>{0, 0, 0, 0}));
  stop_simulation(*running.running);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // at most one more tick after a stop
  auto settled = running.values->copy();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(running.values->copy(), settled);
  pool.join();
}
