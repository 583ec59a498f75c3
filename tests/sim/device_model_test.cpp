// Simulated devices that behave as devices: a master's writes hold, and a coherent meter's values agree
// with each other and with the energy it counts, tick after tick.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "engine/core/codec.hpp"
#include "engine/device/device_service.hpp"
#include "engine/fleet/template_source.hpp"
#include "engine/sim/sim_model.hpp"
#include "engine/sim/simulation.hpp"

using namespace brimlet;

namespace {

SimRegisterDef quantity(std::string name, double initial, double drift = 0) {
  SimRegisterDef q;
  q.name = std::move(name);
  q.unit = "";
  q.initial = initial;
  q.min = -1e9;
  q.max = 1e9;
  q.drift = drift;
  return q;
}

double float_at(const device::Device& d, std::uint16_t address) {
  const auto held = d.holding().range(address, 2);
  return parse_register(held, RegisterType::float32, Endianness::big);
}

modbus::Words words_of(float value) {
  const auto w = value_to_words(RegisterType::float32, Endianness::big, static_cast<double>(value));
  return {w.begin(), w.end()};
}

}  // namespace

// The slave workspace's run: writes land in the store between steps, as a master's do.
TEST(WritesHold, LockedAndSetpointQuantitiesKeepWhatAMasterWroteAndAFollowerTracksTheSetpoint) {
  SimDeviceProfile p;
  p.id = "t";
  p.base_address = 10;
  auto locked = quantity("Frequency", 50, 0.5);  // registers 10..11
  locked.locked = true;
  auto setpoint = quantity("Limit", 10);  // 12..13
  setpoint.hold = true;
  auto follower = quantity("Power", 0, 0);  // 14..15: 100 times the limit, at once
  follower.follows = Following{"Limit", 0, 100};
  auto free = quantity("Flow", 5, 0.25);  // 16..17
  auto counter = quantity("Total", 1000);  // 18..21
  counter.is_counter = true;
  counter.counter_rate = 1;
  p.registers = {locked, setpoint, follower, free, counter};

  auto store = std::make_shared<SlaveState>(30);
  Simulation sim(p);
  sim.write_to_slave(*store);
  std::atomic<bool> running{true};
  auto serve = [&](modbus::Request request) {
    device::Outcome outcome;
    store->with_device([&](device::Device& d) { device::serve(d, request, outcome); });
    ASSERT_EQ(outcome.exception, 0);
  };
  serve(modbus::WriteMultipleRegisters{10, words_of(60.0f)});
  // One register of the two: the high word of 50.0 over the low word 10.0 left (both 0).
  serve(modbus::WriteSingleRegister{12, words_of(50.0f)[0]});
  serve(modbus::WriteMultipleRegisters{16, words_of(100.0f)});
  serve(modbus::WriteMultipleRegisters{18, {0, 0, 0, 7}});
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sim.step(*store, running, 0.5));

  const auto& v = sim.values();
  EXPECT_EQ(v[0], 60.0);
  EXPECT_EQ(v[1], 50.0);
  EXPECT_EQ(v[2], 5000.0);
  EXPECT_NEAR(v[3], 100.0, 10 * 0.25);
  EXPECT_NE(v[3], 100.0);  // a free quantity goes on from what was written
  EXPECT_NEAR(v[4], 7 + 10, 10 * 0.05);
  store->with_device([&](device::Device& d) {
    EXPECT_EQ(float_at(d, 10), 60.0);
    EXPECT_EQ(float_at(d, 12), 50.0);
    EXPECT_EQ(float_at(d, 14), 5000.0);
  });

}

TEST(WritesHold, ATimeConstantMakesAFollowerApproachItsTargetOverRealTime) {
  SimDeviceProfile p;
  p.id = "t";
  auto setpoint = quantity("Limit", 100);
  setpoint.hold = true;
  auto follower = quantity("Power", 0);
  follower.follows = Following{"Limit", 2000, 1};  // 2 s
  p.registers = {setpoint, follower};
  SimModel model(p);
  SharedLocks locks(p);
  std::vector<double> values{100, 0};
  float phase = 0;
  sim_random::Xorshift32 random(1);
  for (int i = 0; i < 2000; ++i) model.tick(values, phase, random, locks, 0.001);  // 2 s in 1 ms ticks
  EXPECT_NEAR(values[1], 100 * (1 - std::exp(-1.0)), 1e-6);
}

// The coherent three-phase meter, read back from its input registers as a master decodes them.
TEST(CoherentMeter, PowersAgreeWithVoltageCurrentAndPowerFactorAndEnergyIsTheIntegralOfPower) {
  auto profile = load_template("sdm630", {});
  ASSERT_TRUE(profile) << profile.error();
  SimModel model(*profile);
  device::Device device(model.shape());
  SharedLocks locks(*profile);
  std::vector<double> values;
  for (const auto& q : profile->registers) values.push_back(q.initial);
  model.derive(values, locks);
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < profile->registers.size(); ++i) index[profile->registers[i].name] = i;
  const auto places = place_quantities(*profile);
  auto read = [&](const std::string& name) {
    const auto& place = places.at(index.at(name));
    return parse_register(device.input().range(place.address, 2), RegisterType::float32, Endianness::big);
  };
  auto value = [&](const std::string& name) { return values[index.at(name)]; };

  double worst = 0;
  std::string worst_at;
  auto agree = [&](const char* what, double got, double want) {
    const double off = std::fabs(got - want) / std::max(std::fabs(want), 1e-9);
    if (off > worst) worst = off, worst_at = what;
  };
  const double start_energy = value("Import_Energy");
  double integral = 0, least_power = 1e12, most_power = 0;
  float phase = 0;
  sim_random::Xorshift32 random(42);
  for (int tick = 0; tick < 10000; ++tick) {
    model.tick(values, phase, random, locks, 0.001);
    model.write(values, device);
    integral += value("Active_Power") * 0.001 / 3.6e6;
    double p = 0, q = 0, current = 0;
    for (const std::string l : {"L1", "L2", "L3"}) {
      const double v = read("Voltage_" + l + "N"), i = read("Current_" + l), pf = read("Power_Factor_" + l);
      const double pl = read("Active_Power_" + l), sl = read("Apparent_Power_" + l), ql = read("Reactive_Power_" + l);
      ASSERT_NEAR(v, 230, 7) << "tick " << tick;
      agree("P = V I pf", pl, v * i * pf);
      agree("S = V I", sl, v * i);
      agree("S^2 = P^2 + Q^2", sl, std::hypot(pl, ql));
      agree("pf = cos angle", pf, std::cos(read("Phase_Angle_" + l) * M_PI / 180));
      p += pl, q += ql, current += i;
    }
    agree("P total", read("Active_Power"), p);
    agree("Q total", read("Reactive_Power"), q);
    agree("S total", read("Apparent_Power"), std::hypot(p, q));
    agree("pf total", read("Power_Factor"), p / std::hypot(p, q));
    agree("I sum", read("Current_Sum"), current);
    ASSERT_NEAR(read("Frequency"), 50, 0.05) << "tick " << tick;
    least_power = std::min(least_power, p), most_power = std::max(most_power, p);
  }
  EXPECT_LT(worst, 0.01) << worst_at;
  EXPECT_LT(worst, 1e-5) << worst_at;  // float32 rounding only
  EXPECT_GT(most_power - least_power, 0.1 * most_power);  // the load moves; the relations hold throughout
  EXPECT_NEAR(value("Import_Energy") - start_energy, integral, 1e-9 * (1 + integral));
  EXPECT_GT(integral, 0);
}
