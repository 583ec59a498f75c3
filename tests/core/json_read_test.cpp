#include <gtest/gtest.h>

#include "engine/core/json_read.hpp"

using brimlet::json_read::parse_strict;

TEST(ParseStrict, FindsTheFirstKeyGivenTwiceAtAnyDepthAndRethrowsSyntaxErrors) {
  struct Case {
    const char* text;
    const char* duplicate;  // nullptr: none
  } cases[] = {
      {R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", nullptr},  // same key in different objects
      {R"({"id":7,"args":{"ip":"1.2.3.4","ip":"5.6.7.8"}})", "ip"},
      {R"([{"x":1,"y":2,"x":3},{"z":1,"z":2}])", "x"},
      {R"({"a":{"b":1},"a":2})", "a"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_strict(c.text);
    if (c.duplicate) {
      EXPECT_EQ(parsed.duplicate_key, c.duplicate) << c.text;
    } else {
      EXPECT_FALSE(parsed.duplicate_key) << c.text;
    }
  }
  EXPECT_EQ(parse_strict(R"({"a":{"b":[1,2]}})").value["a"]["b"][1], 2);
  for (const char* bad : {"", "nope", "{\"a\":", "[1,]", "{\"a\" 1}"})
    EXPECT_THROW(parse_strict(bad), nlohmann::json::parse_error) << bad;
}

// Deep nesting stops the parse at the limit, however deep the text goes, mixing objects and arrays.
TEST(ParseStrict, NestingStopsAtTheLimit) {
  using brimlet::json_read::max_nesting;
  auto nested = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += i % 2 ? "[" : "{\"a\":";
    text += "1";
    for (std::size_t i = levels; i-- > 0;) text += i % 2 ? "]" : "}";
    return text;
  };
  EXPECT_NO_THROW(parse_strict(nested(max_nesting)));
  EXPECT_THROW(parse_strict(nested(max_nesting + 1)), nlohmann::json::out_of_range);
  EXPECT_THROW(parse_strict(std::string(1'000'000, '[')), nlohmann::json::out_of_range);
}
