#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/slave/slave_log.hpp"

// The "slave-log" payload as the interface receives it: the five keys in their order, the message
// escaped as JSON.
TEST(SlaveLog, TheTextFormCarriesEveryFieldInOrder) {
  const brimlet::SlaveLogEntry entry{1765760000123, 16, 65535, 123, "Write 3 regs at 97..100 \"quoted\"\\\t"};
  std::string text;
  brimlet::append_json(text, entry);
  EXPECT_EQ(text,
            R"({"timestamp":1765760000123,"function_code":16,"address":65535,"quantity":123,)"
            R"("message":"Write 3 regs at 97..100 \"quoted\"\\\u0009"})");
  EXPECT_EQ(nlohmann::json::parse(text)["message"], entry.message);
}
