#include "engine/core/size_duration_text.hpp"

#include <gtest/gtest.h>

namespace brimlet {
namespace {

TEST(SizeDurationText, ReadsWhatUsersTypeAndRefusesTheRest) {
  EXPECT_EQ(*parse_size("10MB"), 10'000'000u);
  EXPECT_EQ(*parse_size("512k"), 512'000u);
  EXPECT_EQ(*parse_size("4096"), 4096u);
  EXPECT_EQ(*parse_duration("250ms"), std::chrono::milliseconds(250));
  EXPECT_EQ(*parse_duration("2s"), std::chrono::seconds(2));
  EXPECT_EQ(*parse_duration("1h"), std::chrono::hours(1));
  EXPECT_EQ(*parse_duration("1d"), std::chrono::hours(24));
  for (const char* bad : {"", "ten", "0", "-1MB", "+5MB", " 5MB", "5 MB", "5mb", "99999999999999999999", "20000000000G"})
    EXPECT_FALSE(parse_size(bad).ok()) << bad;
  for (const char* bad : {"", "1", "0s", "1.5s", "1w", "s", "100000d", "-2s"})
    EXPECT_FALSE(parse_duration(bad).ok()) << bad;
  EXPECT_EQ(parse_duration("1w").error(), "not a duration: \"1w\" (for example 500ms, 2s, 5m, 1h or 1d)");
}

}  // namespace
}  // namespace brimlet
