// The tap between pymodbus's RTU client and a pymodbus RTU server, each on a pseudo-terminal pair of
// its own (socat), run as a user runs it: `brimlet monitor A --tap B --json --pcapng FILE`. Every
// request must be seen coming from the client's end and every answer from the server's, and tshark
// must read the same function codes and registers from the capture. The capture writer's TCP packets
// are read back by tshark the same way.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/capture/pcapng_writer.hpp"
#include "tests/modbus/support.hpp"

namespace brimlet {
namespace {

using modbus::test::Subprocess;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kPeers = BRIMLET_SOURCE_DIR "/tests/monitor/rtu_peers.py";

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/brimlet-monitor-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~Scratch() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Waits until `path` exists (socat makes its links once the pairs are open).
bool appears(const fs::path& path) {
  for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
  return fs::exists(path);
}

std::string run_all(const std::vector<std::string>& argv) {
  Subprocess process(argv);
  return process.read_all();
}

// tshark's fields of each packet, one line per packet, tab-separated.
std::vector<std::string> tshark_fields(const fs::path& file, const std::vector<std::string>& fields,
                                       const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{"/usr/bin/tshark", "-r", file.string(), "-T", "fields"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  for (const auto& f : fields) argv.insert(argv.end(), {"-e", f});
  std::istringstream out(run_all(argv));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);)
    if (line.find("Running as user") == std::string::npos && !line.empty()) lines.push_back(line);
  return lines;
}

TEST(Tap, PymodbusClientAndServerSeenWithTheirDirectionAndReadBackByTshark) {
  Scratch dir;
  Subprocess client_pair({"/usr/bin/socat", "pty,raw,echo=0,link=" + (dir / "client").string(),
                          "pty,raw,echo=0,link=" + (dir / "a").string()});
  Subprocess server_pair({"/usr/bin/socat", "pty,raw,echo=0,link=" + (dir / "b").string(),
                          "pty,raw,echo=0,link=" + (dir / "server").string()});
  for (auto name : {"client", "a", "b", "server"}) ASSERT_TRUE(appears(dir / name)) << name;

  Subprocess server({"/usr/bin/python3", kPeers, "server", (dir / "server").string()});
  const auto capture = dir / "bus.pcapng";
  // Its standard error (where it says it is listening) goes into the same pipe as the frames.
  Subprocess monitor({"/bin/sh", "-c",
                      std::string("exec ") + BRIMLET_EXECUTABLE + " monitor " + (dir / "a").string() + " --tap " +
                          (dir / "b").string() + " --baud 19200 --json --pcapng " + capture.string() + " 2>&1"});
  ASSERT_NE(monitor.read_line().find("listening on"), std::string::npos);

  auto answers = run_all({"/usr/bin/python3", kPeers, "client", (dir / "client").string()});
  EXPECT_EQ(answers,
            "fc3 [102, 103, 104]\nfc6 1234\nfc16 2\nfc1 [False, False, False]\nfc4 [7, 7]\nexception 2\n");

  // The client's probes of register 0 come first; the series starts with the read of register 2.
  std::vector<json> frames;
  while (frames.size() < 12) {
    auto line = monitor.read_line(5s);
    if (line.empty()) break;
    auto frame = json::parse(line, nullptr, false);
    ASSERT_FALSE(frame.is_discarded()) << line;
    if (frames.empty() && !(frame["kind"] == "request" && frame["address"] == 2)) continue;
    frames.push_back(std::move(frame));
  }
  monitor.signal(SIGINT);
  EXPECT_EQ(monitor.wait_for(10s), 0);
  server.signal(SIGTERM);
  client_pair.signal(SIGTERM);
  server_pair.signal(SIGTERM);

  ASSERT_EQ(frames.size(), 12u);
  const int functions[] = {3, 6, 16, 1, 4, 3};
  const int addresses[] = {2, 5, 10, 0, 0, 150};
  for (std::size_t pair = 0; pair < 6; ++pair) {
    const auto& request = frames[2 * pair];
    const auto& answer = frames[2 * pair + 1];
    SCOPED_TRACE(request.dump() + "\n" + answer.dump());
    EXPECT_EQ(request["kind"], "request");
    EXPECT_EQ(request["side"], "A");
    EXPECT_EQ(answer["kind"], pair == 5 ? "exception" : "response");
    EXPECT_EQ(answer["side"], "B");
    EXPECT_EQ(request["function"], functions[pair]);
    EXPECT_EQ(answer["function"], functions[pair]);
    EXPECT_EQ(request["address"], addresses[pair]);
    EXPECT_EQ(request["unit"], 1);
    EXPECT_TRUE(request["crcOk"].get<bool>());
    EXPECT_TRUE(answer["crcOk"].get<bool>());
    EXPECT_TRUE(answer.contains("latencyUs"));
    EXPECT_GE(answer["time"].get<std::uint64_t>(), request["time"].get<std::uint64_t>());
  }
  EXPECT_EQ(frames[1]["data"], R"(["0x0066", "0x0067", "0x0068"])");
  EXPECT_EQ(frames[2]["data"], "0x04D2");
  EXPECT_EQ(frames[11]["data"], "IllegalDataAddress");

  // tshark: the same function codes in the same order, the registers of the first answer, and the
  // direction of each frame.
  auto packets = tshark_fields(capture, {"mbrtu.unit_id", "modbus.func_code", "frame.p2p_dir"});
  ASSERT_GE(packets.size(), 12u);
  packets.erase(packets.begin(), packets.end() - 12);  // the probes
  for (std::size_t i = 0; i < 12; ++i) {
    std::string func = std::to_string(functions[i / 2]);
    std::string dir_flag = i % 2 == 0 ? "0" : "1";  // sent, received
    EXPECT_EQ(packets[i], "1\t" + func + "\t" + dir_flag) << i;
  }
  auto registers = tshark_fields(capture, {"modbus.regval_uint16"}, {"-Y", "modbus.regval_uint16"});
  EXPECT_NE(std::find(registers.begin(), registers.end(), "102,103,104"), registers.end());
}

TEST(Capture, TcpSessionsAreReadByTsharkOnTheirPorts) {
  Scratch dir;
  const auto file = dir / "tcp.pcapng";
  {
    auto writer = PcapngWriter::create(file);
    ASSERT_TRUE(writer) << writer.error();
    const std::uint32_t loopback = 0x7F000001;
    for (std::uint16_t port : {502, 5020}) {
      TcpEndpoints out{loopback, 40000, loopback, port};
      TcpEndpoints back{loopback, port, loopback, 40000};
      // Read holding registers 0x6B x3 (transaction 1, unit 1) and its answer.
      std::vector<std::uint8_t> request{0, 1, 0, 0, 0, 6, 1, 3, 0, 0x6B, 0, 3};
      std::vector<std::uint8_t> answer{0, 1, 0, 0, 0, 9, 1, 3, 6, 0x02, 0x2B, 0, 0, 0, 0x64};
      ASSERT_TRUE((*writer)->write_tcp(1'700'000'000'000'000, out, request, CaptureDirection::outbound));
      ASSERT_TRUE((*writer)->write_tcp(1'700'000'000'001'000, back, answer, CaptureDirection::inbound));
    }
  }
  auto packets = tshark_fields(file, {"tcp.dstport", "modbus.func_code", "modbus.regval_uint16"},
                               {"-d", "tcp.port==5020,mbtcp"});
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0], "502\t3\t");
  EXPECT_EQ(packets[1], "40000\t3\t555,0,100");
  EXPECT_EQ(packets[2], "5020\t3\t");
  // Off port 502 tshark cannot tell the query from the answer, so it shows no register values.
  EXPECT_EQ(packets[3], "40000\t3\t");
}

// A size limit starts a new file before the packet that would pass it; each file is whole.
TEST(Capture, RotationStartsNewFilesThatTsharkReads) {
  Scratch dir;
  const auto file = dir / "bus.pcapng";
  {
    auto writer = PcapngWriter::create(file, 300);
    ASSERT_TRUE(writer) << writer.error();
    const std::vector<std::uint8_t> frame{1, 3, 0, 0, 0, 10, 0xC5, 0xCD};
    for (int i = 0; i < 10; ++i)
      ASSERT_TRUE((*writer)->write_rtu(1'700'000'000'000'000 + i, frame, CaptureDirection::outbound));
  }
  std::size_t packets = 0;
  for (auto name : {"bus.pcapng", "bus-1.pcapng", "bus-2.pcapng"}) {
    ASSERT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_LE(fs::file_size(dir / name), 300u);
    auto lines = tshark_fields(dir / name, {"modbus.func_code"});
    for (const auto& line : lines) EXPECT_EQ(line, "3");
    packets += lines.size();
  }
  for (int i = 3; fs::exists(dir / ("bus-" + std::to_string(i) + ".pcapng")); ++i)
    packets += tshark_fields(dir / ("bus-" + std::to_string(i) + ".pcapng"), {"modbus.func_code"}).size();
  EXPECT_EQ(packets, 10u);
}

}  // namespace
}  // namespace brimlet
