// `brimlet simulate`, the real executable, polled by masters no one here wrote (pymodbus, mbpoll,
// libmodbus): fleets on shared ports, reproducible values, every kind of fault as a master sees it,
// start-up failures that leave nothing running, and clean exits.

#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "tests/fleet/simulator.hpp"

namespace brimlet::fleet_test {
namespace {

const std::string kToken = "fleet-test-token";

std::vector<std::uint16_t> read_registers(modbus_t* ctx, int address, int count) {
  std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
  if (modbus_read_registers(ctx, address, count, words.data()) != count) return {};
  return words;
}

// A libmodbus TCP master on 127.0.0.1:`port` with a response time limit of `limit_ms`.
modbus_t* tcp_master(unsigned short port, int unit, int limit_ms = 1000) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_slave(ctx, unit);
  modbus_set_response_timeout(ctx, 0, static_cast<std::uint32_t>(limit_ms) * 1000);
  EXPECT_EQ(modbus_connect(ctx), 0);
  return ctx;
}

void drop(modbus_t* ctx) {
  modbus_close(ctx);
  modbus_free(ctx);
}

// One failing read's errno, or 0 when it succeeded.
int read_error(modbus_t* ctx, int address = 2999, int count = 2) {
  std::uint16_t words[125];
  return modbus_read_registers(ctx, address, count, words) == count ? 0 : errno;
}

TEST(Simulate, ThreeDevicesOnTwoPortsAnswerPymodbusAndMbpollFromTheirOwnRegisters) {
  ScratchDir dir;
  // One tick an hour: after the first, which comes at start, the values stand still while they are read.
  auto fleet = dir.write("plant.json", R"({"seed": 1, "tick": 3600000, "devices": [
      {"name": "meters", "template": "pm5560", "tcp": "127.0.0.1:0", "units": [1, 2]},
      {"name": "flow", "template": "eh-flowmeter", "tcp": "127.0.0.1:0"}]})");
  Simulator sim({"--fleet", fleet.string(), "--json", "--listen", "127.0.0.1:0", "--token", kToken});
  auto lines = sim.read_until_ready();
  ASSERT_EQ(lines.size(), 4u) << sim.error_output();
  EXPECT_EQ(lines[0]["event"], "ready");
  EXPECT_EQ(lines[0]["name"], "meters");
  EXPECT_EQ(lines[0]["units"], json({1, 2}));
  EXPECT_EQ(lines[1]["name"], "flow");
  EXPECT_EQ(lines[2]["event"], "listening");
  EXPECT_EQ(lines[3], json({{"event", "fleet-ready"}, {"devices", 2}, {"units", 3}, {"seed", 1}}));
  const auto meters = port_of(lines[0]), flow = port_of(lines[1]);
  const auto wire = static_cast<unsigned short>(std::stoul(
      std::regex_replace(lines[2]["url"].get<std::string>(), std::regex(R"(http://127\.0\.0\.1:(\d+)/.*)"), "$1")));

  auto expected = [&](const char* device, int unit, int start, int count) {
    auto reply = call_wire(wire, kToken, "fleet_read_registers",
                           {{"device", device}, {"unit", unit}, {"start", start}, {"count", count}});
    EXPECT_EQ(reply["status"], 200) << reply.dump();
    return reply["ok"];
  };

  const std::string script = R"(
import json, sys
from pymodbus.client import ModbusTcpClient
def read(port, unit, address, count):
    client = ModbusTcpClient("127.0.0.1", port=port)
    client.connect()
    r = client.read_holding_registers(address, count, slave=unit)
    client.close()
    return {"exception": r.exception_code} if r.isError() else r.registers
meters, flow = int(sys.argv[1]), int(sys.argv[2])
print(json.dumps([read(meters, 1, 2999, 36), read(meters, 2, 2999, 36), read(flow, 1, 100, 16),
                  read(meters, 9, 2999, 2), read(flow, 1, 0, 2)]))
)";
  auto py = run_program({"/usr/bin/python3", "-c", script, std::to_string(meters), std::to_string(flow)});
  ASSERT_EQ(py.code, 0) << py.output;
  auto got = json::parse(py.output);
  EXPECT_EQ(got[0], expected("meters", 1, 2999, 36));
  EXPECT_EQ(got[1], expected("meters", 2, 2999, 36));
  EXPECT_NE(got[0], got[1]);  // two devices, each with its own simulation
  EXPECT_EQ(got[2], expected("flow", 1, 100, 16));
  EXPECT_EQ(got[3], json({{"exception", 11}}));  // no unit 9 behind that port: Gateway Target Failed to Respond
  EXPECT_EQ(got[4], json({{"exception", 2}}));   // not one of the flowmeter's registers

  auto mbpoll = run_program(
      {"mbpoll", "-m", "tcp", "-p", std::to_string(flow), "-a", "1", "-0", "-r", "100", "-c", "16", "-1", "127.0.0.1"});
  ASSERT_EQ(mbpoll.code, 0) << mbpoll.output;
  json polled = json::array();
  std::regex value(R"(\[(\d+)\]:\s+(-?\d+))");
  for (std::sregex_iterator it(mbpoll.output.begin(), mbpoll.output.end(), value), end; it != end; ++it)
    polled.push_back(static_cast<std::uint16_t>(std::stoi((*it)[2])));
  EXPECT_EQ(polled, expected("flow", 1, 100, 16)) << mbpoll.output;
  auto wrong_unit = run_program(
      {"mbpoll", "-m", "tcp", "-p", std::to_string(meters), "-a", "7", "-0", "-r", "2999", "-1", "127.0.0.1"});
  EXPECT_NE(wrong_unit.output.find("Target device failed to respond"), std::string::npos) << wrong_unit.output;

  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait_exit(), 0);
}

TEST(Simulate, TheSameSeedGivesTheSameValues) {
  auto values = [](const std::string& seed) {
    Simulator sim({"--template", "sma-inverter", "--tcp", "127.0.0.1:0", "--unit", "3", "--tick", "3600000", "--seed",
                   seed, "--json"});
    auto lines = sim.read_until_ready();
    EXPECT_EQ(lines.size(), 2u) << sim.error_output();
    if (lines.empty()) return std::vector<std::uint16_t>{};
    EXPECT_EQ(lines[0]["seed"], std::stoull(seed));
    auto* ctx = tcp_master(port_of(lines[0]), 3);
    auto words = read_registers(ctx, 30769, 46);
    drop(ctx);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_exit(), 0);
    return words;
  };
  auto first = values("5");
  ASSERT_EQ(first.size(), 46u);
  EXPECT_EQ(values("5"), first);
  EXPECT_NE(values("6"), first);
}

class SimulateWithWire : public testing::Test {
 protected:
  void start(const std::string& fleet_text) {
    fleet_ = dir_.write("plant.json", fleet_text);
    sim_ = std::make_unique<Simulator>(
        std::vector<std::string>{"--fleet", fleet_.string(), "--json", "--listen", "127.0.0.1:0", "--token", kToken});
    lines_ = sim_->read_until_ready();
    ASSERT_FALSE(lines_.empty()) << sim_->error_output();
    auto url = lines_[lines_.size() - 2]["url"].get<std::string>();
    wire_ = static_cast<unsigned short>(std::stoul(url.substr(17, url.find('/', 17) - 17)));
  }

  void set_faults(const std::string& device, const json& faults) {
    auto reply = call_wire(wire_, kToken, "fleet_set_faults", {{"device", device}, {"faults", faults}});
    ASSERT_EQ(reply["status"], 200) << reply.dump();
  }

  json counters(std::size_t device) {
    return call_wire(wire_, kToken, "fleet_status")["ok"]["devices"][device]["counters"];
  }

  void TearDown() override {
    if (!sim_) return;
    sim_->signal(SIGTERM);
    EXPECT_EQ(sim_->wait_exit(), 0);
  }

  ScratchDir dir_;
  std::filesystem::path fleet_;
  std::unique_ptr<Simulator> sim_;
  std::vector<json> lines_;
  unsigned short wire_ = 0;
};

TEST_F(SimulateWithWire, TcpFaultsFromTheFileAndTheWireAsLibmodbusSeesThem) {
  start(R"({"devices": [{"name": "meter", "template": "pm5560", "tcp": "127.0.0.1:0", "units": [1, 2],
                         "faults": [{"kind": "exception", "code": 6, "units": [2], "functions": [3]}]}]})");
  const auto port = port_of(lines_[0]);

  auto* ctx = tcp_master(port, 1, 250);
  EXPECT_EQ(read_error(ctx), 0);
  modbus_set_slave(ctx, 2);
  EXPECT_EQ(read_error(ctx), EMBXSBUSY);              // the file's rule: unit 2 is busy
  EXPECT_EQ(modbus_write_register(ctx, 3000, 1), 1);  // other functions pass
  modbus_set_slave(ctx, 9);
  EXPECT_EQ(read_error(ctx), EMBXGTAR);  // no such unit behind the port
  drop(ctx);

  struct Case {
    const char* faults;
    int error;  // what a libmodbus master waiting 250 ms gets
  } cases[] = {
      {R"([{"kind": "delay", "ms": 600}])", ETIMEDOUT},
      {R"([{"kind": "drop"}])", ETIMEDOUT},
      {R"([{"kind": "exception", "code": 4, "registers": {"start": 3000, "count": 1}}])", EMBXSFAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    set_faults("meter", json::parse(c.faults));
    ctx = tcp_master(port, 1, 250);  // a fresh connection: a late answer must not meet the next case
    EXPECT_EQ(read_error(ctx), c.error);
    drop(ctx);
  }

  // A delay within the master's patience is only a delay.
  set_faults("meter", json::parse(R"([{"kind": "delay", "ms": 50, "jitterMs": 20}])"));
  ctx = tcp_master(port, 1, 1000);
  EXPECT_EQ(read_error(ctx), 0);
  drop(ctx);

  // After two answered requests the connection is closed on the third; a new connection starts afresh.
  set_faults("meter", json::parse(R"([{"kind": "close", "after": 2}])"));
  ctx = tcp_master(port, 1);
  EXPECT_EQ(read_error(ctx), 0);
  EXPECT_EQ(read_error(ctx), 0);
  EXPECT_EQ(read_error(ctx), ECONNRESET);
  drop(ctx);
  ctx = tcp_master(port, 1);
  EXPECT_EQ(read_error(ctx), 0);
  drop(ctx);

  EXPECT_EQ(counters(0), json::parse(R"({"requests": 11, "exception": 2, "delay": 2, "drop": 1, "close": 1,
                                         "crc": 0, "split": 0})"));

  auto refused =
      call_wire(wire_, kToken, "fleet_set_faults",
                {{"device", "meter"}, {"faults", json::parse(R"([{"kind": "crc"}, {"kind": "drop", "rate": 2}])")}});
  EXPECT_EQ(refused["status"], 422);
  EXPECT_EQ(refused["error"],
            R"(fleet_set_faults: device "meter": field "faults[1].rate": must be at most 1, not integer `2`)");
  refused =
      call_wire(wire_, kToken, "fleet_set_faults",
                {{"device", "meter"}, {"faults", json::parse(R"([{"kind": "crc"}, {"kind": "drop", "code": 2}])")}});
  EXPECT_EQ(refused["error"],
            R"(fleet_set_faults: device "meter": field "faults[0].kind": "crc" faults apply to serial devices (rtu, )"
            R"(virtual) only; fleet_set_faults: device "meter": field "faults[1].code": is not a field of a "drop" )"
            R"(fault (its fields: kind, rate, functions, registers, units, from, for, every, afterRequests))");
  EXPECT_EQ(counters(0)["requests"], 11);  // the refused lists changed nothing
}

TEST_F(SimulateWithWire, SerialFaultsOnAVirtualPortAsLibmodbusSeesThem) {
  start(R"({"devices": [{"name": "meter", "template": "pm5560", "virtual": "bus", "units": [1, 2]}]})");
  const auto path = lines_[0]["address"].get<std::string>();
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

  modbus_t* ctx = modbus_new_rtu(path.c_str(), 115200, 'N', 8, 1);
  ASSERT_EQ(modbus_connect(ctx), 0);
  modbus_set_response_timeout(ctx, 0, 300000);
  modbus_set_slave(ctx, 2);
  EXPECT_EQ(read_error(ctx), 0);
  modbus_set_slave(ctx, 5);
  EXPECT_EQ(read_error(ctx), ETIMEDOUT);  // no unit 5 on the line: silence
  modbus_set_slave(ctx, 1);

  set_faults("meter", json::parse(R"([{"kind": "crc"}])"));
  EXPECT_EQ(read_error(ctx), EMBBADCRC);

  // A pause of 200 ms in the middle of the answer: a master that waits a second between bytes gets the
  // whole frame, one that waits 50 ms gives up (last: the rest of that frame is still to come).
  set_faults("meter", json::parse(R"([{"kind": "split", "pauseMs": 200}])"));
  modbus_set_byte_timeout(ctx, 1, 0);
  EXPECT_EQ(read_error(ctx, 2999, 36), 0);
  modbus_set_byte_timeout(ctx, 0, 50000);
  EXPECT_EQ(read_error(ctx, 2999, 36), ETIMEDOUT);
  modbus_close(ctx);
  modbus_free(ctx);

  auto c = counters(0);
  EXPECT_EQ(c["crc"], 1);
  EXPECT_EQ(c["split"], 2);
}

TEST_F(SimulateWithWire, RegistersValuesAndLocksOverTheWire) {
  start(R"({"tick": 3600000, "devices": [{"name": "flow", "template": "eh-flowmeter", "tcp": "127.0.0.1:0"}]})");
  auto call = [&](const char* name, json args) { return call_wire(wire_, kToken, name, args); };
  EXPECT_EQ(
      call("fleet_lock", {{"device", "flow"}, {"quantity", "Flow_Rate"}, {"locked", true}, {"value", 1.0}})["status"],
      200);
  // 1.0 as a float32, big-endian words, at the template's base address.
  EXPECT_EQ(call("fleet_read_registers", {{"device", "flow"}, {"start", 100}, {"count", 2}})["ok"], json({0x3F80, 0}));
  auto values = call("fleet_read_values", {{"device", "flow"}})["ok"];
  EXPECT_EQ(values[0], json({{"name", "Flow_Rate"}, {"unit", "m³/h"}, {"value", 1.0}, {"locked", true}}));
  EXPECT_EQ(call("fleet_write_register", {{"device", "flow"}, {"address", 110}, {"value", 7}})["status"], 200);
  auto* ctx = tcp_master(port_of(lines_[0]), 1);
  EXPECT_EQ(read_registers(ctx, 110, 1), std::vector<std::uint16_t>{7});
  drop(ctx);

  struct Refused {
    json args;
    const char* error;
  } refused[] = {
      {{{"device", "pump"}, {"start", 100}, {"count", 1}}, R"(No device "pump" in the fleet)"},
      {{{"device", "flow"}, {"unit", 2}, {"start", 100}, {"count", 1}},
       R"(Device "flow" has no unit 2 (its units: 1))"},
      {{{"device", "flow"}, {"start", 90}, {"count", 20}},
       R"(Holding registers 90..109 are not all holding registers of device "flow" (it has 100..115))"},
  };
  for (const auto& r : refused) {
    auto reply = call("fleet_read_registers", r.args);
    EXPECT_EQ(reply["status"], 422);
    EXPECT_EQ(reply["error"], r.error);
  }
  EXPECT_EQ(call("fleet_lock", {{"device", "flow"}, {"quantity", 7}, {"locked", true}})["error"],
            "Register index 7 out of range");
}

TEST(Simulate, AStartThatFailsReportsItAndLeavesNothingRunning) {
  ScratchDir dir;
  // A port held by someone else, and a port that is free now and must be free again afterwards.
  int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  socklen_t size = sizeof addr;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &size);
  const auto taken = ntohs(addr.sin_port);
  unsigned short spare = 0;
  for (unsigned short p = 20000 + static_cast<unsigned short>(::getpid() % 20000); spare == 0; ++p)
    if (port_is_free(p)) spare = p;

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string error;
  } cases[] = {
      {"a port in use",
       {"--fleet", dir.write("in-use.json", R"({"devices": [
           {"name": "first", "template": "pm5560", "tcp": "127.0.0.1:)" +
                                                std::to_string(spare) + R"("},
           {"name": "second", "template": "pm5560", "tcp": "127.0.0.1:)" +
                                                std::to_string(taken) + R"("}]})")
                       .string()},
       1,
       R"(device "second": cannot listen on 127.0.0.1:)" + std::to_string(taken) + ": Address already in use"},
      {"a serial port that cannot be opened",
       {"--template", "pm5560", "--rtu", "/dev/brimlet-no-such-port", "--baud", "19200"},
       1,
       R"(command line: device "pm5560": cannot open /dev/brimlet-no-such-port: No such file or directory)"},
      {"a missing template",
       {"--template", "pm9999", "--tcp", "127.0.0.1:0"},
       2,
       R"(field "template": no built-in template "pm9999")"},
      {"a missing fleet file",
       {"--fleet", (dir.path() / "none.json").string()},
       2,
       "none.json: No such file or directory"},
      {"a bad command line", {"--tcp", "127.0.0.1:0"}, 2, "give --fleet FILE, or --template"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Simulator sim(c.args);
    EXPECT_EQ(sim.read_line(), "");  // no ready line
    EXPECT_EQ(sim.wait_exit(), c.code);
    auto error = sim.error_output();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
  EXPECT_TRUE(port_is_free(spare));
  ::close(held);
}

TEST(Simulate, SigtermAndSigintEndWithZeroAndFreeThePorts) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Simulator sim(
        {"--template", "pm5560", "--tcp", "127.0.0.1:0", "--json", "--listen", "127.0.0.1:0", "--token", kToken});
    auto lines = sim.read_until_ready();
    ASSERT_EQ(lines.size(), 3u) << sim.error_output();
    const auto port = port_of(lines[0]);
    auto* ctx = tcp_master(port, 1);  // a master still connected
    EXPECT_EQ(read_error(ctx), 0);
    sim.signal(signal);
    EXPECT_EQ(sim.wait_exit(), 0);
    // The last lines: each device's counters.
    auto stopped = json::parse(sim.read_line());
    EXPECT_EQ(stopped["event"], "stopped");
    EXPECT_EQ(stopped["counters"]["requests"], 1);
    EXPECT_TRUE(port_is_free(port));
    EXPECT_NE(read_error(ctx), 0);
    drop(ctx);
  }
}

}  // namespace
}  // namespace brimlet::fleet_test
