// Captures of live traffic read back by tshark: the master over TCP and RTU against the libmodbus
// slave, the slave workspace and `brimlet simulate` polled by libmodbus's client. Each case writes
// two registers (function 16) and reads them back (function 3), or for the simulated device reads
// what the template serves; tshark must show the same function codes, registers and values in the
// same order, with each packet's direction seen from this side. Ports other than 502 are given to
// tshark as Modbus/TCP ports with `-o mbtcp.tcp.port:N`, which also lets it tell queries from answers.

#include <gtest/gtest.h>
#include <modbus.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/capture/traffic_capture.hpp"
#include "engine/core/hex.hpp"
#include "tests/modbus/support.hpp"
#include "tests/support/engine_harness.hpp"

namespace brimlet {
namespace {

using brimlet::testing::EngineHarness;
using modbus::test::Subprocess;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kAddress = 10;
const std::vector<std::uint16_t> kWritten{0x3F80, 0x0000};  // float32 1.0, big-endian words

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/brimlet-capture-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~Scratch() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

unsigned short free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

void expect_ok(const Reply& r) { ASSERT_EQ(r.status, Reply::Status::ok) << r.error; }

json tag(const std::string& name, int address, const std::string& type = "uint16") {
  return {{"name", name}, {"address", address}, {"type", type}, {"register_area", "holding"}, {"scale", 1.0}};
}

std::string joined(const std::vector<std::uint16_t>& values) {
  std::string out;
  for (auto v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

// libmodbus's client: writes kWritten at kAddress (unless `read_only`), then reads `count` registers
// at `address`; returns what it read.
std::vector<std::uint16_t> libmodbus_poll(int port, int address, int count, bool read_only) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_slave(ctx, 1);
  modbus_set_response_timeout(ctx, 3, 0);
  std::vector<std::uint16_t> read(count);
  bool ok = false;
  for (int attempt = 0; attempt < 200 && !ok; ++attempt) {
    ok = modbus_connect(ctx) == 0;
    if (!ok) std::this_thread::sleep_for(10ms);  // a simulator still starting
  }
  EXPECT_TRUE(ok) << "no connection to port " << port;
  if (ok) {
    if (!read_only) EXPECT_EQ(modbus_write_registers(ctx, address, 2, kWritten.data()), 2);
    EXPECT_EQ(modbus_read_registers(ctx, address, count, read.data()), count);
  }
  modbus_close(ctx);
  modbus_free(ctx);
  return read;
}

// The master's own requests: write float32 1.0 at kAddress, read its two words back. Then the
// capture ends and the master's traffic is exported next to it.
fs::path master_writes_and_reads(EngineHarness& engine, const fs::path& capture) {
  expect_ok(engine.call("write_tag", {{"tag", tag("f", kAddress, "float32")}, {"value", 1.0}}));
  auto read = engine.call("read_tags", {{"tags", {tag("w0", kAddress), tag("w1", kAddress + 1)}}});
  expect_ok(read);
  EXPECT_EQ(read.value[0]["Float64"], 0x3F80);
  expect_ok(engine.call("capture_stop"));
  auto exported = engine.call("traffic_export_pcapng");
  expect_ok(exported);
  auto bytes = parse_hex(exported.value["pcapng"].get<std::string>());
  EXPECT_TRUE(bytes);
  auto path = capture.parent_path() / "exported.pcapng";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return path;
}

struct Traffic {
  std::vector<std::string> tshark_options;  // how tshark is told the port
  std::vector<std::uint16_t> read;          // what the read brought
  bool read_only = false;
  int read_address = kAddress;
  bool we_are_master = true;
  // The master's traffic saved afterwards (traffic_export_pcapng), as the Traffic view saves it.
  std::optional<fs::path> exported;
};

struct Case {
  const char* name;
  std::function<Traffic(const fs::path& capture)> run;
};

std::vector<std::string> tshark_lines(const fs::path& file, const std::vector<std::string>& options) {
  std::vector<std::string> argv{"/usr/bin/tshark", "-r", file.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  // Only packets with a Modbus PDU: TCP carries no handshakes here, but keep the filter honest.
  argv.insert(argv.end(), {"-Y", "modbus", "-T", "fields", "-e", "frame.p2p_dir", "-e", "modbus.func_code", "-e",
                           "modbus.reference_num", "-e", "modbus.regval_uint16"});
  Subprocess tshark(argv);
  std::istringstream out(tshark.read_all());
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);)
    if (!line.empty() && line.find("Running as user") == std::string::npos) lines.push_back(line);
  return lines;
}

const Case kCases[] = {
    {"master TCP",
     [](const fs::path& capture) {
       Subprocess peer({BRIMLET_LIBMODBUS_PEER, "tcp-server", "0"});
       int port = std::stoi(peer.read_line().substr(5));
       EngineHarness engine;
       expect_ok(engine.call("capture_start", {{"file", capture.string()}}));
       expect_ok(engine.call("connect", {{"config", {{"ip", "127.0.0.1"}, {"port", port}, {"unit_id", 1}}}}));
       Traffic traffic{{"-o", "mbtcp.tcp.port:" + std::to_string(port)}, kWritten};
       traffic.exported = master_writes_and_reads(engine, capture);
       return traffic;
     }},
    {"master RTU",
     [](const fs::path& capture) {
       Scratch dir;
       const auto a = (dir / "a").string(), b = (dir / "b").string();
       Subprocess socat({"/usr/bin/socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
       for (int i = 0; i < 500 && !(fs::exists(a) && fs::exists(b)); ++i) std::this_thread::sleep_for(10ms);
       Subprocess peer({BRIMLET_LIBMODBUS_PEER, "rtu-server", a});
       EXPECT_EQ(peer.read_line(), "ready");
       EngineHarness engine;
       expect_ok(engine.call("capture_start", {{"file", capture.string()}}));
       expect_ok(engine.call(
           "connect_rtu",
           {{"serialConfig", {{"port_name", b}, {"baud_rate", 115200}}}, {"unitId", 1}, {"timeoutMs", 1000}}));
       Traffic traffic{{}, kWritten};
       traffic.exported = master_writes_and_reads(engine, capture);
       return traffic;
     }},
    {"slave TCP",
     [](const fs::path& capture) {
       EngineHarness engine;
       auto port = free_port();
       expect_ok(engine.call(
           "slave_start",
           {{"config", {{"bind_addr", "127.0.0.1"}, {"port", port}, {"unit_id", 1}, {"register_count", 20}}}}));
       expect_ok(engine.call("capture_start", {{"file", capture.string()}}));
       auto read = libmodbus_poll(port, kAddress, 2, false);
       expect_ok(engine.call("capture_stop"));
       Traffic traffic{{"-o", "mbtcp.tcp.port:" + std::to_string(port)}, read};
       traffic.we_are_master = false;
       return traffic;
     }},
    {"simulate TCP",
     [](const fs::path& capture) {
       auto port = free_port();
       Subprocess simulate({BRIMLET_EXECUTABLE, "simulate", "--template", "pm5560", "--tcp",
                            "127.0.0.1:" + std::to_string(port), "--seed", "7", "--pcapng", capture.string()});
       EXPECT_NE(simulate.read_line().find("Ready"), std::string::npos);
       auto read = libmodbus_poll(port, 3000, 4, true);
       simulate.signal(SIGTERM);
       EXPECT_EQ(simulate.wait_for(10s), 0);
       Traffic traffic{{"-o", "mbtcp.tcp.port:" + std::to_string(port)}, read, true, 3000};
       traffic.we_are_master = false;
       return traffic;
     }},
};

TEST(LiveCapture, TsharkReadsTheFunctionsRegistersAndDirectionsThatPassed) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    const auto capture = dir / "traffic.pcapng";
    auto traffic = c.run(capture);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // frame.p2p_dir: 0 for what this side sent, 1 for what it received.
    const std::string request_dir = traffic.we_are_master ? "0" : "1";
    const std::string answer_dir = traffic.we_are_master ? "1" : "0";
    const auto read_at = std::to_string(traffic.read_address);
    std::vector<std::string> expected;
    if (!traffic.read_only) {
      expected.push_back(request_dir + "\t16\t" + std::to_string(kAddress) + "\t" + joined(kWritten));
      expected.push_back(answer_dir + "\t16\t" + std::to_string(kAddress) + "\t");
    }
    expected.push_back(request_dir + "\t3\t" + read_at + "\t");
    expected.push_back(answer_dir + "\t3\t\t" + joined(traffic.read));  // a read's answer names no address
    EXPECT_EQ(tshark_lines(capture, traffic.tshark_options), expected);
    if (traffic.exported) EXPECT_EQ(tshark_lines(*traffic.exported, traffic.tshark_options), expected);
  }
}

// Each master connection exports its own packets, also after its disconnect; a name never used is refused.
TEST(LiveCapture, EachConnectionExportsItsOwnTraffic) {
  Subprocess peer({BRIMLET_LIBMODBUS_PEER, "tcp-server", "0"});
  const int port = std::stoi(peer.read_line().substr(5));
  const std::vector<std::string> options{"-o", "mbtcp.tcp.port:" + std::to_string(port)};
  const json config = {{"ip", "127.0.0.1"}, {"port", port}, {"unit_id", 1}};
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", config}}));
  expect_ok(engine.call("connect", {{"config", config}, {"connection", "second"}}));
  expect_ok(engine.call("read_tags", {{"tags", {tag("a", 1)}}}));
  expect_ok(engine.call("read_tags", {{"tags", {tag("b", 2)}}, {"connection", "second"}}));
  expect_ok(engine.call("read_tags", {{"tags", {tag("c", 3)}}}));
  expect_ok(engine.call("disconnect", {{"connection", "second"}}));

  Scratch dir;
  auto requests_in = [&](const json& args) {
    auto exported = engine.call("traffic_export_pcapng", args);
    EXPECT_EQ(exported.status, Reply::Status::ok) << exported.error;
    auto bytes = parse_hex(exported.value.value("pcapng", ""));
    const auto path = dir / "exported.pcapng";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::vector<std::string> requests;  // the reference numbers of the requests this side sent
    for (const auto& line : tshark_lines(path, options))
      if (line.starts_with("0\t3\t")) requests.push_back(line.substr(4, line.find('\t', 4) - 4));
    return requests;
  };
  EXPECT_EQ(requests_in(json::object()), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(requests_in({{"connection", "default"}}), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(requests_in({{"connection", "second"}}), std::vector<std::string>{"2"});
  // Opened again under its name, a connection goes on with what it had kept.
  expect_ok(engine.call("connect", {{"config", config}, {"connection", "second"}}));
  expect_ok(engine.call("read_tags", {{"tags", {tag("d", 4)}}, {"connection", "second"}}));
  EXPECT_EQ(requests_in({{"connection", "second"}}), (std::vector<std::string>{"2", "4"}));
  EXPECT_EQ(engine.call("traffic_export_pcapng", {{"connection", "never"}}).error, "No connection named 'never'");
}

// A capture runs one at a time; a bad file is refused and changes nothing.
TEST(LiveCapture, CommandsRefuseASecondCaptureAndBadInput) {
  Scratch dir;
  EngineHarness engine;
  EXPECT_EQ(engine.call("capture_status").value["file"], nullptr);
  EXPECT_NE(engine.call("capture_start", {{"file", (dir / "none" / "x.pcapng").string()}}).status, Reply::Status::ok);
  EXPECT_NE(engine.call("capture_start", {{"file", (dir / "a.pcapng").string()}, {"rotate", "ten"}}).status,
            Reply::Status::ok);
  EXPECT_FALSE(fs::exists(dir / "a.pcapng"));
  expect_ok(engine.call("capture_start", {{"file", (dir / "a.pcapng").string()}}));
  auto second = engine.call("capture_start", {{"file", (dir / "b.pcapng").string()}});
  EXPECT_NE(second.status, Reply::Status::ok);
  EXPECT_NE(second.error.find("already running"), std::string::npos) << second.error;
  EXPECT_EQ(engine.call("capture_status").value["file"], (dir / "a.pcapng").string());
  expect_ok(engine.call("capture_stop"));
  EXPECT_EQ(engine.call("capture_status").value["file"], nullptr);
}

}  // namespace
}  // namespace brimlet
