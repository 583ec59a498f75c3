#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/master/traffic_log.hpp"

using brimlet::TrafficLogEntry;

TEST(TrafficLog, RenderingsAndTheTextFormMatchTheRecord) {
  EXPECT_EQ(brimlet::render_word(0xEB), "0x00EB");
  std::vector<std::uint16_t> words = {1, 2, 3, 4, 5, 6, 7, 8, 0xFFFF};
  EXPECT_EQ(brimlet::render_words(words, 8),
            R"(["0x0001", "0x0002", "0x0003", "0x0004", "0x0005", "0x0006", "0x0007", "0x0008"])");
  std::vector<std::uint16_t> bits = {1, 0, 0, 1};
  EXPECT_EQ(brimlet::render_bits(bits, 16), "[1, 0, 0, 1]");

  for (const auto& data : {std::string(R"(["0x3F80", "0x0000"])"), std::string("tab\tquote\"back\\slash\x01")}) {
    TrafficLogEntry e{1765760000123, "RX", 16, 65535, data, 2};
    nlohmann::json expected = e;
    EXPECT_EQ(nlohmann::json::parse(brimlet::to_json_text(e)), expected);
    // The keys in the record's order, read from the text itself (a plain nlohmann::json sorts them).
    std::vector<std::string> keys;
    const auto written = nlohmann::ordered_json::parse(brimlet::to_json_text(e));
    for (const auto& item : written.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "direction", "function_code", "address", "data", "length"}));
  }
}
