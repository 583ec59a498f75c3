// `brimlet poll` against simulated devices: what it records, what survives a kill, and its exit codes.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/fleet/simulator.hpp"

namespace brimlet::fleet_test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t lines_in(const fs::path& path) {
  const auto text = read_text(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

json tcp_profile(const std::string& name, unsigned short port) {
  return {{"name", name},
          {"transport", "tcp"},
          {"tcp", {{"host", "127.0.0.1"}, {"port", port}, {"unitId", 1}, {"pollInterval", 100}, {"timeoutMs", 500}}},
          {"blocks", json::array({json{{"name", "Voltage"}, {"address", 2999}, {"quantity", 3}, {"type", "float32"}, {"area", "holding"}},
                                  json{{"name", "Energy"}, {"address", 3027}, {"quantity", 1}, {"type", "uint64"}, {"area", "holding"}}})}};
}

// Python's csv module over every file of `device`, oldest first: the header, the rows with their
// cells as Python types (float, int or None), and the files' count.
json python_reads(const fs::path& folder, const std::string& device) {
  const std::string script = R"(
import csv, glob, json, sys
files = sorted(glob.glob(sys.argv[1] + '/' + sys.argv[2] + '-*.csv'))
header, rows = None, []
def cell(text):
    if text == '': return None
    try: return int(text)
    except ValueError: return float(text)
for name in files:
    with open(name, newline='') as f:
        lines = list(csv.reader(f))
    header = lines[0]
    for line in lines[1:]:
        rows.append({'time': line[0], 'values': [cell(c) for c in line[1:-1]], 'error': line[-1], 'width': len(line)})
print(json.dumps({'files': len(files), 'header': header, 'rows': rows}))
)";
  modbus::test::Subprocess python({"python3", "-c", script, folder.string(), device});
  return json::parse(python.read_all());
}

TEST(Poll, TwoDevicesRecordedInRotatingFilesEveryPollOnceWithTheFailuresBetween) {
  ScratchDir dir;
  auto fleet = dir.write("plant.json", R"({"seed": 5, "devices": [
      {"name": "meter", "template": "pm5560", "tcp": "127.0.0.1:0"},
      {"name": "flaky", "template": "pm5560", "tcp": "127.0.0.1:0",
       "faults": [{"kind": "exception", "code": 4, "from": 300, "for": 400}]}]})");
  Simulator sim({"--fleet", fleet.string(), "--json"});
  auto lines = sim.read_until_ready();
  ASSERT_EQ(lines.size(), 3u) << sim.error_output();
  auto workspace = dir.write(
      "workspace.json", json{{"devices", {tcp_profile("meter", port_of(lines[0])), tcp_profile("flaky", port_of(lines[1]))}}}.dump());

  const auto logs = dir.path() / "logs";
  auto poll = Simulator::command({BRIMLET_EXECUTABLE, "poll", workspace.string(), "--log-dir", logs.string(), "--rotate", "1s",
                                  "--count", "14"});
  EXPECT_EQ(poll->wait_exit(20s), 1) << "a device failed some polls";

  for (const std::string device : {"meter", "flaky"}) {
    auto read = python_reads(logs, device);
    EXPECT_GE(read["files"], 2) << device;
    EXPECT_EQ(read["header"], json({"time", "Voltage_2999", "Voltage_3001", "Voltage_3003", "Energy", "error"}));
    ASSERT_EQ(read["rows"].size(), 14u) << device << ": every poll in exactly one file";
    int failed = 0;
    std::string previous;
    for (const auto& row : read["rows"]) {
      EXPECT_EQ(row["width"], 6);
      EXPECT_GT(row["time"].get<std::string>(), previous) << "rows in order";
      previous = row["time"];
      const auto& values = row["values"];
      if (row["error"] == "") {
        EXPECT_TRUE(values[0].is_number_float() && values[0] > 100 && values[0] < 400) << row;
        EXPECT_TRUE(values[3].is_number_integer()) << row;
      } else {
        ++failed;
        // A row reads the voltages, then the energy, and the fault may begin or end between the two
        // requests. The error names the first tag of each failed request (once for both when their
        // reasons are the same); what was read is there, and right.
        const auto& error = row["error"];
        if (error == "Voltage_2999: Exception: ServerDeviceFailure") {
          EXPECT_EQ(json({values[0], values[1], values[2]}), json({nullptr, nullptr, nullptr})) << row;
          EXPECT_TRUE(values[3].is_null() || values[3].is_number_integer()) << row;
        } else {
          EXPECT_EQ(error, "Energy: Exception: ServerDeviceFailure") << row;
          EXPECT_TRUE(values[0].is_number_float() && values[0] > 100 && values[0] < 400) << row;
          EXPECT_TRUE(values[3].is_null()) << row;
        }
      }
    }
    if (device == "meter") EXPECT_EQ(failed, 0);
    // The fault holds 400 ms of the 1.4 s: polls before and after it answer.
    if (device == "flaky") {
      EXPECT_GE(failed, 2);
      EXPECT_EQ(read["rows"].front()["error"], "");
      EXPECT_EQ(read["rows"].back()["error"], "");
    }
  }
}

TEST(Poll, AKillLeavesEveryFinishedRowAndTheNextRunWritesANewFile) {
  ScratchDir dir;
  Simulator sim({"--template", "pm5560", "--tcp", "127.0.0.1:0", "--json"});
  auto lines = sim.read_until_ready();
  ASSERT_EQ(lines.size(), 2u) << sim.error_output();
  const std::string address = "127.0.0.1:" + std::to_string(port_of(lines[0]));
  const auto logs = dir.path() / "logs";
  const std::vector<std::string> command{BRIMLET_EXECUTABLE, "poll", "--tcp", address, "--template", "pm5560", "--name", "m1",
                                         "--every", "20ms", "--log-dir", logs.string()};
  auto poll = Simulator::command(command);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline && (files_in(logs).empty() || lines_in(files_in(logs)[0]) < 10))
    std::this_thread::sleep_for(5ms);
  poll->signal(SIGKILL);
  ASSERT_EQ(poll->wait_exit(), -1);

  auto files = files_in(logs);
  ASSERT_EQ(files.size(), 1u);
  const auto before = read_text(files[0]);
  const auto header_commas = std::count(before.begin(), before.begin() + before.find('\n'), ',');
  std::istringstream rows(before);
  std::size_t whole = 0;
  for (std::string row; std::getline(rows, row);) {
    if (rows.eof()) break;  // the row being written when the kill came, if any
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), header_commas) << row;
    ++whole;
  }
  EXPECT_GE(whole, 10u);

  auto again = command;
  again.insert(again.end(), {"--count", "2"});
  EXPECT_EQ(Simulator::command(again)->wait_exit(), 0);
  files = files_in(logs);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(read_text(files[0]), before);
  EXPECT_EQ(lines_in(files[1]), 3u);
}

TEST(Poll, BadCommandLinesExitWithTwoAndALine) {
  ScratchDir dir;
  auto broken = dir.write("broken.json", R"({"devices": [{"transport": "tcp", "tcp": {"host": "127.0.0.1"}, "blocks": "x"}]})");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases{
      {{}, "give one of FILE, --tcp or --rtu"},
      {{"--tcp", "127.0.0.1:502"}, "say what to read"},
      {{"--tcp", "127.0.0.1:99999", "--read", "holding:0:1"}, "is not HOST:PORT"},
      {{"--tcp", "127.0.0.1", "--read", "holding:0"}, "is not AREA:ADDRESS:COUNT"},
      {{"--tcp", "127.0.0.1", "--read", "holding:65535:2:float32"}, "ends past address 65535"},
      {{"--tcp", "127.0.0.1", "--template", "nosuch"}, "--template"},
      {{"--tcp", "127.0.0.1", "--read", "coil:0:1", "--every", "1w"}, "not a duration"},
      {{"--tcp", "127.0.0.1", "--read", "coil:0:1", "--rotate", "1h"}, "--rotate needs --log-dir"},
      {{broken.string()}, "device 1: field `blocks`: not a list of read blocks"},
      {{(dir.path() / "none.json").string()}, "cannot be read"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{BRIMLET_EXECUTABLE, "poll"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto poll = Simulator::command(argv);
    EXPECT_EQ(poll->wait_exit(), 2) << c.says;
    const auto said = poll->error_output();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

}  // namespace
}  // namespace brimlet::fleet_test
