// What fault rules decide for a request, and the seeded generators behind rates and simulated values.

#include "engine/fleet/fault_rules.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/fleet/fleet_device.hpp"
#include "engine/sim/seeds.hpp"
#include "engine/fleet/template_source.hpp"

namespace brimlet {
namespace {

namespace mb = modbus;
using Action = mb::ReplyPlan::Action;

std::vector<FaultRule> rules(const char* json, FaultContext context = {false, 0, {1, 2}}) {
  JsonIssues issues;
  auto out = read_fault_rules(nlohmann::json::parse(json), context, issues);
  EXPECT_TRUE(issues.empty()) << issues.front().message;
  return out;
}

const mb::Request read_3000{mb::ReadRegisters{mb::FunctionCode::read_holding_registers, 3000, 10}};
const mb::Request write_10{mb::WriteSingleRegister{10, 7}};

TEST(FaultRules, FiltersPickTheRequestsARuleApplies) {
  auto r = rules(R"([{"kind": "drop", "functions": [3], "registers": {"start": 3009, "count": 5}, "units": [2]}])");
  EXPECT_TRUE(applies(r[0], 2, scope_of(read_3000)));   // 3000..3009 touches 3009
  EXPECT_FALSE(applies(r[0], 1, scope_of(read_3000)));  // another unit
  EXPECT_FALSE(applies(r[0], 2, scope_of(write_10)));   // another function
  auto before = rules(R"([{"kind": "drop", "registers": {"start": 2990, "count": 10}}])");
  EXPECT_FALSE(applies(before[0], 1, scope_of(read_3000)));  // 2990..2999 ends just before
  const mb::Request other{mb::OtherRequest{17, {}}};
  EXPECT_FALSE(applies(r[0], 2, scope_of(other)));  // no addresses: a register filter never matches
}

TEST(FaultRules, DecisionsCombineAndAreCounted) {
  auto r = rules(R"([{"kind": "exception", "code": 6}, {"kind": "delay", "ms": 20, "jitterMs": 10},
                     {"kind": "drop", "functions": [6]}, {"kind": "split", "pauseMs": 30}, {"kind": "crc"}])",
                 {true, 9600, {1, 2}});
  sim_random::Xorshift32 random(1);
  FaultCounters counters;
  auto d = decide(r, 1, scope_of(read_3000), random, {}, std::chrono::milliseconds(10), counters);
  EXPECT_EQ(d.exception, mb::ExceptionCode::server_device_busy);
  EXPECT_GE(d.plan.delay, std::chrono::milliseconds(20));
  EXPECT_LE(d.plan.delay, std::chrono::milliseconds(30));
  EXPECT_EQ(d.plan.action, Action::send);
  EXPECT_TRUE(d.split);
  EXPECT_EQ(d.plan.split_pause, std::chrono::milliseconds(30));
  EXPECT_TRUE(d.corrupt_crc);
  d = decide(r, 1, scope_of(write_10), random, {}, std::chrono::milliseconds(10), counters);
  EXPECT_EQ(d.plan.action, Action::drop);
  nlohmann::json counted = counters;
  EXPECT_EQ(counted,
            nlohmann::json::parse(
                R"({"requests": 2, "exception": 2, "delay": 2, "drop": 1, "close": 0, "crc": 2, "split": 2})"));
}

TEST(FaultRules, RatesHitTheirShareAndCloseCountsItsConnection) {
  auto r = rules(R"([{"kind": "drop", "rate": 0.25}])");
  sim_random::Xorshift32 random(12345);
  FaultCounters counters;
  for (int i = 0; i < 4000; ++i) decide(r, 1, scope_of(read_3000), random, {}, {}, counters);
  EXPECT_NEAR(static_cast<double>(counters.injected[static_cast<std::size_t>(FaultKind::drop)]), 1000.0, 100.0);

  auto close = rules(R"([{"kind": "close", "after": 2, "functions": [3]}])");
  std::vector<std::uint32_t> seen(1);
  auto action = [&](const mb::Request& request) {
    return decide(close, 1, scope_of(request), random, seen, {}, counters).plan.action;
  };
  EXPECT_EQ(action(read_3000), Action::send);
  EXPECT_EQ(action(write_10), Action::send);  // not counted: another function
  EXPECT_EQ(action(read_3000), Action::send);
  EXPECT_EQ(action(read_3000), Action::close);
}

// The unit's holding registers, block after block.
std::vector<std::uint16_t> holding_of(const FleetUnit& unit) {
  std::vector<std::uint16_t> out;
  const auto holding = unit.tables().holding();
  for (const auto& b : holding.blocks()) {
    const auto values = holding.values(b);
    out.insert(out.end(), values.begin(), values.end());
  }
  return out;
}

TEST(FleetUnitSeeds, TheSameSeedGivesTheSameValuesAndUnitsDifferFromEachOther) {
  auto profile = std::make_shared<const SimDeviceProfile>(*load_template("pm5560", "."));
  DeviceSpec spec;
  spec.name = "meters";
  spec.profile = profile;
  auto ticked = [&](std::uint64_t seed, std::uint8_t id, const std::string& name) {
    spec.name = name;
    FleetDevice device;
    device.spec = &spec;
    device.model = std::make_shared<const SimModel>(*profile);
    FleetUnit unit(device, id, seed);
    for (int i = 0; i < 50; ++i) unit.tick();
    return holding_of(unit);
  };
  EXPECT_EQ(ticked(42, 1, "meters"), ticked(42, 1, "meters"));
  EXPECT_NE(ticked(42, 1, "meters"), ticked(42, 2, "meters"));
  EXPECT_NE(ticked(42, 1, "meters"), ticked(43, 1, "meters"));
  EXPECT_NE(ticked(42, 1, "meters"), ticked(42, 1, "other"));
  auto a = unit_seeds(42, "meters", 1), b = unit_seeds(42, "meters", 1);
  EXPECT_EQ(a.simulation, b.simulation);
  EXPECT_NE(a.simulation, a.faults);
}

TEST(FleetUnitService, AnswersOnlyTheTemplatesRegisters) {
  auto profile = std::make_shared<const SimDeviceProfile>(*load_template("eh-flowmeter", "."));  // 100..115
  DeviceSpec spec;
  spec.name = "flow";
  spec.profile = profile;
  FleetDevice device;
  device.spec = &spec;
  device.model = std::make_shared<const SimModel>(*profile);
  FleetUnit unit(device, 1, 1);
  using Reply = mb::ServiceReply;
  auto read = [&](std::uint16_t a, std::uint16_t q) {
    return unit.serve(mb::ReadRegisters{mb::FunctionCode::read_holding_registers, a, q});
  };
  const Reply refused = mb::ExceptionCode::illegal_data_address;
  EXPECT_EQ(std::get<mb::ReadRegistersResponse>(std::get<mb::Response>(read(100, 16))).values.size(), 16u);
  EXPECT_EQ(read(99, 2), refused);
  EXPECT_EQ(read(115, 2), refused);  // reaches one past the end
  EXPECT_EQ(unit.serve(mb::WriteSingleRegister{115, 9}), Reply(mb::Response(mb::WriteSingleRegisterResponse{115, 9})));
  EXPECT_EQ(unit.serve(mb::WriteSingleRegister{116, 9}), refused);
  const auto before = holding_of(unit);
  mb::WriteMultipleRegisters across{114, {1, 2, 3}};
  EXPECT_EQ(unit.serve(across), refused);
  EXPECT_EQ(holding_of(unit), before);  // nothing written
  // The server answers 01 for what the unit does not serve, before the unit sees the request: the
  // template gives identification objects, so it serves every function but 17 (it has no server id).
  EXPECT_TRUE(unit.functions().has(4));
  EXPECT_FALSE(unit.functions().has(17));
  EXPECT_EQ(unit.serve(mb::ReadRegisters{mb::FunctionCode::read_input_registers, 100, 1}), refused);
}

}  // namespace
}  // namespace brimlet

namespace brimlet {
namespace {

TEST(FaultRules, TimingAndAfterRequestsSayWhenARuleIsInForce) {
  auto r = rules(R"([{"kind": "drop", "from": 100, "for": 20, "every": 50}])");
  struct Case {
    double elapsed;
    bool in;
  } cases[] = {{0, false}, {99, false}, {100, true}, {119, true}, {120, false}, {149, false}, {150, true},
               {169, true}, {170, false}, {10000, true}};
  for (const auto& c : cases) EXPECT_EQ(in_force(r[0], c.elapsed), c.in) << c.elapsed;

  auto after = rules(R"([{"kind": "drop", "afterRequests": 2, "functions": [3]}])");
  sim_random::Xorshift32 random(1);
  FaultCounters counters;
  std::vector<std::uint64_t> matched(1);
  auto action = [&](const modbus::Request& request) {
    return decide(after, 1, scope_of(request), random, {}, {}, counters, {0, matched}).plan.action;
  };
  EXPECT_EQ(action(read_3000), Action::send);
  EXPECT_EQ(action(write_10), Action::send);  // not counted: another function
  EXPECT_EQ(action(read_3000), Action::send);
  EXPECT_EQ(action(read_3000), Action::drop);
  EXPECT_EQ(matched[0], 3u);

  JsonIssues issues;
  read_fault_rules(nlohmann::json::parse(R"([{"kind": "drop", "every": 50}, {"kind": "drop", "for": 50, "every": 50}])"),
                   {false, 0, {1}}, issues);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues.front().message, R"(needs "for": how long the rule is in force in each period)");
  EXPECT_EQ((*std::next(issues.begin())).message,
            R"(must be shorter than "every" (50.00 ms), or the rule is never out of force)");
}

}  // namespace
}  // namespace brimlet
