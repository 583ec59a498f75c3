#include "engine/logger/rotating_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/logger/log_format.hpp"
#include "tests/support/scratch_dir.hpp"

namespace brimlet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScratchDir;

struct LocalZone {
  explicit LocalZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    unsetenv("TZ");
    tzset();
  }
};

std::chrono::system_clock::time_point utc(int hour, int minute, int second, int ms = 0) {
  // 2026-12-16 in UTC.
  return std::chrono::system_clock::time_point(std::chrono::seconds(1797379200)) + std::chrono::hours(hour) +
         std::chrono::minutes(minute) + std::chrono::seconds(second) + std::chrono::milliseconds(ms);
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

RotatingLog::Options options(const fs::path& folder, const std::string& rotate, unsigned keep = 0) {
  return {folder, "meter", "csv", "time,V,error\n", *parse_rotation(rotate), keep};
}

TEST(RotatingLog, HourlyFilesStartOnTheLocalHourAndHoldEveryRowOnce) {
  LocalZone zone("Europe/Berlin");  // UTC+1 in December
  ScratchDir dir;
  auto log = RotatingLog::open(options(dir.path(), "1h"));
  ASSERT_TRUE(log.ok()) << log.error();
  for (auto time : {utc(2, 59, 58), utc(2, 59, 59, 999), utc(3, 0, 0), utc(3, 30, 0), utc(4, 0, 1)})
    ASSERT_TRUE((*log)->write(time, iso8601_local(time) + ",1,\n").ok());
  EXPECT_EQ(files_in(dir.path()), (std::vector<fs::path>{"meter-2026-12-16T03-59-58.csv", "meter-2026-12-16T04-00-00.csv",
                                                         "meter-2026-12-16T05-00-01.csv"}));
  EXPECT_EQ(read(dir.path() / "meter-2026-12-16T03-59-58.csv"),
            "time,V,error\n2026-12-16T03:59:58.000+01:00,1,\n2026-12-16T03:59:59.999+01:00,1,\n");
  EXPECT_EQ((*log)->rows(), 5u);

  // A restart in the same second goes on in a file of its own; the old one is untouched.
  auto again = RotatingLog::open(options(dir.path(), "1h"));
  ASSERT_TRUE((*again)->write(utc(4, 0, 1), "x\n").ok());
  EXPECT_EQ((*again)->current_file().filename(), "meter-2026-12-16T05-00-01_1.csv");
  EXPECT_EQ(read(dir.path() / "meter-2026-12-16T05-00-01.csv"), "time,V,error\n2026-12-16T05:00:01.000+01:00,1,\n");
}

TEST(RotatingLog, SizeLimitAndKeepCountLeaveTheNewestFiles) {
  LocalZone zone("UTC");
  ScratchDir dir;
  auto log = RotatingLog::open(options(dir.path(), "40", 2));
  ASSERT_TRUE(log.ok());
  std::string all;
  for (int i = 0; i < 6; ++i) {
    const std::string row = "row " + std::to_string(i) + " of the test\n";  // 17 bytes: one row per file
    ASSERT_TRUE((*log)->write(utc(1, 0, i / 2), row).ok());
  }
  // Six files were made (two per second); the two newest are kept, numbered within their second.
  EXPECT_EQ(files_in(dir.path()), (std::vector<fs::path>{"meter-2026-12-16T01-00-02.csv", "meter-2026-12-16T01-00-02_1.csv"}));
  EXPECT_EQ(read(dir.path() / "meter-2026-12-16T01-00-02_1.csv"), "time,V,error\nrow 5 of the test\n");
  EXPECT_EQ((*log)->rows(), 6u);
}

TEST(RotatingLog, RefusesWhatItCannotWriteAndKeepsNamesInsideTheFolder) {
  EXPECT_EQ(safe_file_stem("../../etc/passwd"), "_.._.._etc_passwd");
  EXPECT_EQ(safe_file_stem(".."), "log..");
  EXPECT_EQ(safe_file_stem(""), "log");
  EXPECT_EQ(safe_file_stem("Meter 1/A"), "Meter_1_A");
  EXPECT_FALSE(parse_rotation("hourly").ok());
  EXPECT_EQ(parse_rotation("2s")->every, 2s);
  EXPECT_EQ(parse_rotation("10MB")->bytes, 10'000'000u);

  ScratchDir dir;
  dir.write("file", "");
  auto on_file = RotatingLog::open(options(dir.path() / "file", "1h"));
  EXPECT_FALSE(on_file.ok());
}

TEST(LogFormat, CsvAndJsonLinesSayTheSameOfAPoll) {
  LocalZone zone("America/New_York");
  std::vector<LoggedColumn> columns{{"Voltage L1", "V"}, {"Run, state", ""}, {"Energy", "Wh"}};
  LogRow row{utc(12, 0, 0, 7), {230.5, true, nullptr}, "Energy: IllegalDataAddress"};
  EXPECT_EQ(log_header(LogFormat::csv, columns), "time,Voltage L1 [V],\"Run, state\",Energy [Wh],error\n");
  EXPECT_EQ(log_line(LogFormat::csv, columns, row), "2026-12-16T07:00:00.007-05:00,230.5,1,,Energy: IllegalDataAddress\n");
  EXPECT_EQ(log_header(LogFormat::jsonl, columns), "");
  EXPECT_EQ(nlohmann::json::parse(log_line(LogFormat::jsonl, columns, row)),
            (nlohmann::json{{"time", "2026-12-16T07:00:00.007-05:00"},
                            {"values", {{"Voltage L1", 230.5}, {"Run, state", true}, {"Energy", nullptr}}},
                            {"error", "Energy: IllegalDataAddress"}}));
}

}  // namespace
}  // namespace brimlet
