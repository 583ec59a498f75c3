#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/slave/slave_log.hpp"

// The "slave-log" payload as the interface receives it: the record's keys in their order, the message
// escaped as JSON, what was written, the outcome, and a fault with the delay it added.
TEST(SlaveLog, TheTextFormCarriesEveryFieldInOrder) {
  brimlet::SlaveLogEntry entry{1765760000123, 16, 65535, 123, "Write 3 regs at 97..100 \"quoted\"\\\t"};
  entry.unit = 7;
  entry.values = {1, 65535};
  std::string text;
  brimlet::append_json(text, entry);
  EXPECT_EQ(text,
            R"({"timestamp":1765760000123,"function_code":16,"address":65535,"quantity":123,)"
            R"("message":"Write 3 regs at 97..100 \"quoted\"\\\u0009","unit":7,"values":[1,65535],"outcome":"ok",)"
            R"("exception_code":null,"fault":null,"delay_ms":0})");
  EXPECT_EQ(nlohmann::json::parse(text)["message"], entry.message);

  entry.outcome = brimlet::RequestOutcome::dropped;
  entry.exception_code = 6;
  entry.fault = "delay";
  entry.delay_us = 1500;
  entry.values.clear();
  text.clear();
  brimlet::append_json(text, entry, "meter \"1\"", "replaced");
  auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["device"], "meter \"1\"");
  EXPECT_EQ(parsed["message"], "replaced");
  EXPECT_EQ(parsed["outcome"], "dropped");
  EXPECT_EQ(parsed["exception_code"], 6);
  EXPECT_EQ(parsed["fault"], "delay");
  EXPECT_EQ(parsed["delay_ms"], 1.5);
  EXPECT_EQ(parsed["values"], nlohmann::json::array());
}
