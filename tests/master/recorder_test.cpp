// Recording a named connection against the libmodbus peer (holding register i holds 1000 + i), while
// the interface polls the same connection.

#include "engine/logger/recorder.hpp"

#include <fstream>
#include <sstream>

#include "tests/master/master_support.hpp"
#include "tests/support/scratch_dir.hpp"

namespace brimlet::master_test {
namespace {

TEST(Recorder, RecordsAConnectionThatTheInterfacePollsTooAndReadsTheFileBack) {
  test_support::ScratchDir dir;
  LibmodbusPeer peer;
  EngineHarness engine;
  Recorder recorder(engine.context(), dir.path() / "recordings");
  recorder.register_commands(engine.table());
  const json tags = json::array({tag("Ten", 10), tag("Pair", 20, "uint32"), tag("Far", 5000)});
  const json start = {{"connection", "meter"},
                      {"tags", tags},
                      {"columns", json::array({{{"name", "Ten"}, {"unit", "V"}}, {{"name", "Pair"}}, {{"name", "Far"}}})},
                      {"everyMs", 20},
                      {"name", "meter"}};
  EXPECT_EQ(engine.call("record_start", start).error, "Not connected");
  expect_ok(engine.call("connect", {{"connection", "meter"}, {"config", tcp_config(peer.port)}}));
  auto started = engine.call("record_start", start);
  expect_ok(started);
  EXPECT_EQ(started.value["folder"], (dir.path() / "recordings").string());
  EXPECT_EQ(engine.call("record_start", start).error, "Already recording on meter");

  // The interface's polls of the same connection go on beside the recording and read the same values.
  for (int i = 0; i < 10; ++i) {
    auto read = engine.call("read_tags", {{"connection", "meter"}, {"tags", json::array({tag("Ten", 10)})}});
    expect_ok(read);
    EXPECT_EQ(numbers(read), std::vector<double>{1010});
  }
  engine.wait_events("recording", 10);
  auto status = engine.call("record_status");
  ASSERT_EQ(status.value.size(), 1u);
  EXPECT_EQ(status.value[0]["state"], "recording");
  EXPECT_EQ(status.value[0]["lastError"], "Far: Exception: IllegalDataAddress");

  auto stopped = engine.call("record_stop", {{"connection", "meter"}});
  expect_ok(stopped);
  EXPECT_EQ(engine.call("record_stop", {{"connection", "meter"}}).error, "Not recording on meter");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (engine.events("recording").back()["state"] != "stopped" && std::chrono::steady_clock::now() < deadline)
    engine.wait_events("recording", engine.events("recording").size() + 1, 100ms);
  EXPECT_EQ(engine.events("recording").back()["state"], "stopped");
  EXPECT_EQ(engine.call("record_status").value, json::array());

  auto files = engine.call("record_files");
  ASSERT_EQ(files.value.size(), 1u);
  const auto name = files.value[0]["name"].get<std::string>();
  EXPECT_EQ(name, stopped.value["file"]);
  std::ifstream in(dir.path() / "recordings" / name);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "time,Ten [V],Pair,Far,error");
  EXPECT_EQ(first.substr(first.find(',')), ",1010,66847741,,Far: Exception: IllegalDataAddress");  // 1020 << 16 | 1021

  auto read = engine.call("record_read", {{"name", name}, {"points", 3}});
  expect_ok(read);
  const auto rows = read.value["rows"].get<std::uint64_t>();
  EXPECT_GE(rows, stopped.value["rows"].get<std::uint64_t>());
  EXPECT_LE(rows, stopped.value["rows"].get<std::uint64_t>() + 1);
  const auto& ten = read.value["series"][0];
  EXPECT_EQ(ten["unit"], "V");
  ASSERT_EQ(ten["points"].size(), 3u);
  for (const auto& point : ten["points"]) EXPECT_EQ(point, (json{{"t", point["t"]}, {"min", 1010.0}, {"max", 1010.0}, {"last", 1010.0}}));
  EXPECT_EQ(read.value["series"][2]["points"], json::array()) << "a column that never answered has no points";

  for (const char* bad : {"../storage.json", ".hidden.csv", "meter.txt"})
    EXPECT_NE(engine.call("record_read", {{"name", bad}}).status, Reply::Status::ok) << bad;
  EXPECT_EQ(engine.call("record_start", {{"connection", "meter"}, {"tags", tags}, {"format", "xml"}}).error,
            "format: \"xml\" is neither csv nor jsonl");
}

}  // namespace
}  // namespace brimlet::master_test
