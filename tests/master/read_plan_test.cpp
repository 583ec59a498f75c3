#include <gtest/gtest.h>

#include "engine/core/codec.hpp"
#include "engine/master/read_plan.hpp"

using namespace brimlet;

namespace {

ModbusTag t(std::uint16_t address, RegisterType type = RegisterType::uint16, std::string area = "holding") {
  ModbusTag tag;
  tag.name = "t" + std::to_string(address);
  tag.address = address;
  tag.type = type;
  tag.register_area = std::move(area);
  return tag;
}

// Each group as "start+quantity[first,last)".
std::vector<std::string> groups(const std::vector<ModbusTag>& tags, std::uint16_t max_registers = 125) {
  std::vector<std::string> out;
  for (const auto& g : plan_reads(tags, max_registers))
    out.push_back(std::to_string(g.start) + "+" + std::to_string(g.quantity) + "[" + std::to_string(g.first) + "," +
                  std::to_string(g.last) + ")");
  return out;
}

}  // namespace

TEST(ReadPlan, GroupsRunsOfOneAreaWithoutReordering) {
  using R = RegisterType;
  struct Case {
    std::vector<ModbusTag> tags;
    std::vector<std::string> expected;
  } cases[] = {
      {{t(0), t(1, R::float32), t(3, R::int16)}, {"0+4[0,3)"}},
      {{t(0), t(2)}, {"0+1[0,1)", "2+1[1,2)"}},                          // 2 is after end 1
      {{t(0, R::float32), t(2)}, {"0+3[0,2)"}},                          // starts exactly at end
      {{t(10), t(0)}, {"10+1[0,1)", "0+1[1,2)"}},                        // going down splits
      {{t(0, R::float64), t(1)}, {"0+4[0,2)"}},                          // inside the run
      {{t(0), t(1, R::uint16, "input"), t(2, R::uint16, "input")}, {"0+1[0,1)", "1+2[1,3)"}},
      {{t(0, R::uint16, "Holding"), t(1)}, {"0+1[0,1)", "1+1[1,2)"}},    // areas compare exactly
      {{t(65535, R::float32), t(65535)}, {"65535+2[0,2)"}},  // past the last address: the device says so
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(groups(c.tags), c.expected);
  EXPECT_EQ(read_area("Holding"), ReadArea::holding);
  EXPECT_EQ(read_function(read_area("discrete")), 2);
}

// Tags at 0..n-1 of one type.
std::vector<ModbusTag> run(int n, RegisterType type = RegisterType::uint16, const std::string& area = "holding") {
  std::vector<ModbusTag> tags;
  for (int i = 0; i < n; ++i) tags.push_back(t(static_cast<std::uint16_t>(i * words_for(type)), type, area));
  return tags;
}

TEST(ReadPlan, SplitsAtTheProtocolLimitAndTheConnectionsMaximumNeverInsideATag) {
  using R = RegisterType;
  using V = std::vector<std::string>;
  EXPECT_EQ(groups(run(125)), V{"0+125[0,125)"});
  EXPECT_EQ(groups(run(126)), (V{"0+125[0,125)", "125+1[125,126)"}));
  EXPECT_EQ(groups(run(500)), (V{"0+125[0,125)", "125+125[125,250)", "250+125[250,375)", "375+125[375,500)"}));
  EXPECT_EQ(groups(run(63, R::float32)), (V{"0+124[0,62)", "124+2[62,63)"}));  // 125 would cut a float
  EXPECT_EQ(groups(run(10), 4), (V{"0+4[0,4)", "4+4[4,8)", "8+2[8,10)"}));
  EXPECT_EQ(groups(run(2, R::float64), 3), (V{"0+4[0,1)", "4+4[1,2)"}));  // a tag longer than the maximum
  EXPECT_EQ(groups(run(2001, R::uint16, "coil")), (V{"0+2000[0,2000)", "2000+1[2000,2001)"}));
  EXPECT_EQ(groups(run(2001, R::uint16, "discrete"), 10), (V{"0+2000[0,2000)", "2000+1[2000,2001)"}));
  EXPECT_EQ(groups(run(126, R::uint16, "input"), 200), (V{"0+125[0,125)", "125+1[125,126)"}));
}

TEST(ReadPlan, DecodesAtOffsetsAndGivesNaNWhereTheAnswerIsShort) {
  std::vector<ModbusTag> tags = {t(0), t(1, RegisterType::float32), t(3, RegisterType::int16)};
  tags[0].scale = 0.1;
  auto plan = plan_reads(tags);
  std::vector<std::uint16_t> words = {235, 0x3F80, 0x0000};  // one word short of the int16 at 3
  std::vector<ModbusValue> out;
  decode_group(tags, plan[0], words, Endianness::big, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_DOUBLE_EQ(out[0].to_double(), 23.5);
  EXPECT_EQ(out[1].to_double(), 1.0);
  EXPECT_TRUE(std::isnan(out[2].to_double()));
}
