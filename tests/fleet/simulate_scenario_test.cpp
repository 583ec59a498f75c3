// What a test pipeline builds on: the request log of `brimlet simulate` against the requests a master
// no one here wrote (pymodbus) made, a scenario of timed steps as a polling master (libmodbus) sees it,
// fault rules changed on many devices in one call and reloaded from the fleet file on SIGHUP, and the
// metrics endpoint.

#include <gtest/gtest.h>
#include <modbus.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/fleet/simulator.hpp"
#include "tests/support/posix_io.hpp"

namespace brimlet::fleet_test {
namespace {

const std::string kToken = "scenario-test-token";
using Clock = std::chrono::steady_clock;

struct HttpReply {
  int status = 0;
  std::string body;
};

HttpReply http_get(unsigned short port, const std::string& path) {
  int fd = brimlet::test_io::connect_loopback(port);
  if (fd < 0) return {};
  auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) response.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  if (response.size() < 12) return {};
  return {std::stoi(response.substr(9, 3)), response.substr(response.find("\r\n\r\n") + 4)};
}

unsigned short wire_port(const std::vector<json>& lines) {
  for (const auto& line : lines)
    if (line["event"] == "listening") {
      auto url = line["url"].get<std::string>();
      return static_cast<unsigned short>(std::stoul(url.substr(17, url.find('/', 17) - 17)));
    }
  return 0;
}

modbus_t* tcp_master(unsigned short port, int unit, int limit_ms) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_slave(ctx, unit);
  modbus_set_response_timeout(ctx, 0, static_cast<std::uint32_t>(limit_ms) * 1000);
  EXPECT_EQ(modbus_connect(ctx), 0);
  return ctx;
}

// The errno of one read of two registers, 0 when it succeeded (the value in `value` as a big-endian float).
int read_float(modbus_t* ctx, int address = 3019, float* value = nullptr) {
  std::uint16_t words[2];
  if (modbus_read_registers(ctx, address, 2, words) != 2) return errno;
  if (value) *value = modbus_get_float_abcd(words);
  return 0;
}

// The fields of a record that do not depend on the clock.
json without_timestamp(json record) {
  record.erase("timestamp");
  return record;
}

TEST(SimulateRequestLog, ListsExactlyTheRequestsPymodbusMadeWithTheFaultItMet) {
  ScratchDir dir;
  auto fleet = dir.write("plant.json", R"({"seed": 1, "tick": 3600000, "devices": [
      {"name": "meter", "template": "pm5560", "tcp": "127.0.0.1:0", "units": [1, 2],
       "faults": [{"kind": "exception", "code": 6, "units": [2], "functions": [3]}]}]})");
  const auto log = dir.path() / "requests.jsonl";
  Simulator sim({"--fleet", fleet.string(), "--json", "--listen", "127.0.0.1:0", "--token", kToken, "--metrics",
                 "--log", log.string()});
  auto lines = sim.read_until_ready();
  ASSERT_EQ(lines.size(), 3u) << sim.error_output();
  const auto port = port_of(lines[0]);
  const auto wire = wire_port(lines);

  const std::string script = R"(
import json, sys
from pymodbus.client import ModbusTcpClient
from pymodbus.other_message import ReportSlaveIdRequest
client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]))
report_id = ReportSlaveIdRequest()
report_id.unit_id = 1
client.connect()
def outcome(r):
    return {"exception": r.exception_code} if r.isError() else "ok"
print(json.dumps([outcome(client.read_holding_registers(2999, 4, slave=1)),
                  outcome(client.write_register(3000, 7, slave=1)),
                  outcome(client.write_registers(3002, [1, 2], slave=2)),
                  outcome(client.read_holding_registers(2999, 2, slave=2)),
                  outcome(client.execute(report_id)),
                  outcome(client.mask_write_register(address=3000, and_mask=0x00FF, or_mask=0x1200, unit=1)),
                  outcome(client.read_holding_registers(10, 1, slave=1))]))
client.close()
)";
  auto py = run_program({"/usr/bin/python3", "-c", script, std::to_string(port)});
  ASSERT_EQ(py.code, 0) << py.output;
  EXPECT_EQ(json::parse(py.output),
            json::parse(R"(["ok", "ok", "ok", {"exception": 6}, {"exception": 1}, "ok", {"exception": 2}])"));

  // unit, function, address, quantity, values written, outcome, exception code, fault, message
  const json expected = json::parse(R"x([
    [1, 3, 2999, 4, [], "ok", null, null, "Read holding regs 2999..3003 (4 words)"],
    [1, 6, 3000, 1, [7], "ok", null, null, "Write single reg 3000 = 7"],
    [2, 16, 3002, 2, [1, 2], "ok", null, null, "Write 2 regs at 3002..3004"],
    [2, 3, 2999, 2, [], "exception", 6, "exception", "Read holding regs 2999..3001 (2 words): exception 6 (fault)"],
    [1, 17, 0, 0, [], "exception", 1, null, "Refused: function 17 not served"],
    [1, 22, 3000, 1, [4615], "ok", null, null, "Mask write reg 3000 = 4615"],
    [1, 3, 10, 1, [], "exception", 2, null, "Read rejected: 10..11 out of range (max 3035)"]])x");
  auto requests = call_wire(wire, kToken, "fleet_requests", {{"device", "meter"}});
  ASSERT_EQ(requests["status"], 200) << requests.dump();
  ASSERT_EQ(requests["ok"].size(), expected.size()) << requests.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& r = requests["ok"][i];
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(json({r["unit"], r["function_code"], r["address"], r["quantity"], r["values"], r["outcome"],
                    r["exception_code"], r["fault"], r["message"]}),
              expected[i]);
    EXPECT_EQ(r["device"], "meter");
    EXPECT_EQ(r["delay_ms"], 0);
  }
  // The newest of one unit.
  auto unit2 = call_wire(wire, kToken, "fleet_requests", {{"device", "meter"}, {"unit", 2}, {"last", 1}});
  ASSERT_EQ(unit2["ok"].size(), 1u);
  EXPECT_EQ(unit2["ok"][0], requests["ok"][3]);
  EXPECT_EQ(call_wire(wire, kToken, "fleet_requests", {{"device", "meter"}, {"unit", 3}})["error"],
            R"(Device "meter" has no unit 3 (its units: 1, 2))");

  // Counters by function code and outcome, per unit, in the status and the metrics.
  auto status = call_wire(wire, kToken, "fleet_status")["ok"]["devices"][0]["unitCounters"];
  const json zero = {{"ok", 0}, {"exception", 0}, {"dropped", 0}, {"closed", 0}};
  auto counts = [&zero](int ok, int exception) {
    json c = zero;
    c["ok"] = ok;
    c["exception"] = exception;
    return c;
  };
  EXPECT_EQ(status[0]["functions"],
            json({{"3", counts(1, 1)}, {"6", counts(1, 0)}, {"17", counts(0, 1)}, {"22", counts(1, 0)}}));
  EXPECT_EQ(status[1]["functions"], json({{"16", counts(1, 0)}, {"3", counts(0, 1)}}));
  auto metrics = http_get(wire, "/metrics");
  EXPECT_EQ(metrics.status, 200);
  for (const char* line : {R"(brimlet_requests_total{device="meter",unit="2",function="3",outcome="exception"} 1)",
                           R"(brimlet_requests_total{device="meter",unit="1",function="6",outcome="ok"} 1)",
                           R"(brimlet_faults_injected_total{device="meter",unit="2",kind="exception"} 1)",
                           "# TYPE brimlet_requests_total counter"})
    EXPECT_NE(metrics.body.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << metrics.body;

  // The file holds the same records, one line each, and nothing else.
  sim.signal(SIGTERM);
  ASSERT_EQ(sim.wait_exit(), 0);
  std::ifstream in(log);
  std::vector<json> logged;
  for (std::string line; std::getline(in, line);) logged.push_back(json::parse(line));
  ASSERT_EQ(logged.size(), expected.size());
  for (std::size_t i = 0; i < logged.size(); ++i) {
    EXPECT_EQ(logged[i], requests["ok"][i]);
    EXPECT_GT(logged[i]["timestamp"], 1600000000000u);
  }
}

// One poll of a device: when it began and ended (milliseconds after the ready line) and its result.
struct Poll {
  double start, end;
  int error;  // errno, 0 when answered
  float value;
};

TEST(SimulateScenario, FiveStepsAndATimedFaultAsAPollingMasterSeesThem) {
  ScratchDir dir;
  // A tick of 30 ms and steps 150 ms apart: wide enough that a loaded machine's scheduling stays
  // within one tick of each step.
  auto fleet = dir.write("plant.json", R"({"seed": 3, "tick": 30, "devices": [
      {"name": "meter", "template": "pm5560", "tcp": "127.0.0.1:0"},
      {"name": "timed", "template": "pm5560", "tcp": "127.0.0.1:0",
       "faults": [{"kind": "exception", "code": 4, "from": 1050, "for": 150}]}]})");
  auto scenario = dir.write("scenario.json", R"({"steps": [
      {"at": 300, "device": "meter", "addFault": {"kind": "exception", "code": 6}},
      {"at": 150, "device": "meter", "lock": {"quantity": "Frequency", "value": 60}},
      {"at": 450, "device": "meter", "clearFaults": true},
      {"at": 600, "device": "meter", "stop": true},
      {"at": 900, "device": "meter", "start": true}]})");
  Simulator sim({"--fleet", fleet.string(), "--scenario", scenario.string(), "--json"});
  auto lines = sim.read_until_ready();
  const auto ready = Clock::now();
  ASSERT_EQ(lines.size(), 3u) << sim.error_output();
  auto* meter = tcp_master(port_of(lines[0]), 1, 20);
  auto* timed = tcp_master(port_of(lines[1]), 1, 20);

  auto since = [ready] { return std::chrono::duration<double, std::milli>(Clock::now() - ready).count(); };
  std::vector<Poll> meter_polls, timed_polls;
  while (since() < 1410) {
    for (auto [ctx, polls] : {std::pair{meter, &meter_polls}, std::pair{timed, &timed_polls}}) {
      Poll p{since(), 0, 0, 0};
      p.error = read_float(ctx, 3019, &p.value);  // Frequency
      p.end = since();
      polls->push_back(p);
    }
  }
  modbus_close(meter);
  modbus_free(meter);
  modbus_close(timed);
  modbus_free(timed);

  // What a poll must see in each stretch: the steps' times with one tick (30 ms) of slack either side.
  struct Phase {
    double from, to;
    int error;
    bool sixty;  // Frequency held at 60
  };
  auto check = [](const std::vector<Poll>& polls, std::initializer_list<Phase> phases, const char* device) {
    for (const auto& phase : phases) {
      int seen = 0;
      for (const auto& p : polls) {
        if (p.start < phase.from + 30 || p.end > phase.to - 30) continue;
        ++seen;
        EXPECT_EQ(p.error, phase.error) << device << " at " << p.start << " ms: " << modbus_strerror(p.error);
        if (p.error == 0) {
          EXPECT_EQ(p.value == 60.0f, phase.sixty) << device << " at " << p.start << ": " << p.value;
        }
      }
      EXPECT_GT(seen, 0) << device << ": no poll between " << phase.from << " and " << phase.to << " ms";
    }
  };
  check(meter_polls,
        {{0, 150, 0, false},
         {150, 300, 0, true},
         {300, 450, EMBXSBUSY, true},
         {450, 600, 0, true},
         {600, 900, ETIMEDOUT, true},  // polls that wait 20 ms for an answer
         {900, 1410, 0, true}},
        "meter");
  check(timed_polls, {{0, 1050, 0, false}, {1050, 1200, EMBXSFAIL, false}, {1200, 1410, 0, false}}, "timed");

  // Each step printed as it ran, in time order.
  const char* texts[] = {"meter: lock Frequency at 60.0", R"(meter: add fault {"code":6,"kind":"exception","rate":1.0})",
                         "meter: clear faults", "meter: stop", "meter: start"};
  const int at[] = {150, 300, 450, 600, 900};
  for (int i = 0; i < 5; ++i) {
    auto line = json::parse(sim.read_line());
    EXPECT_EQ(line["event"], "scenario-step");
    EXPECT_EQ(line["at"], at[i]);
    EXPECT_EQ(line["step"], texts[i]);
    EXPECT_GE(line["ranAt"].get<int>(), at[i]);
  }
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait_exit(), 0);
}

TEST(SimulateScenario, AScenarioWithIssuesIsRefusedBeforeAnythingRuns) {
  ScratchDir dir;
  auto scenario = dir.write("scenario.json", R"({"steps": [
      {"at": 10, "device": "pump", "stop": true},
      {"at": -1, "device": "pm5560", "lock": {"quantity": "Speed"}},
      {"at": 10, "device": "pm5560", "addFault": {"kind": "delay"}},
      {"at": 10, "device": "pm5560", "stop": true, "start": true}]})");
  Simulator sim({"--template", "pm5560", "--tcp", "127.0.0.1:0", "--scenario", scenario.string()});
  EXPECT_EQ(sim.read_line(), "");
  EXPECT_EQ(sim.wait_exit(), 2);
  auto error = sim.error_output();
  for (const char* issue : {R"(field "steps[0].device": no device "pump" in the fleet)",
                            R"(field "steps[1].at": must be a whole number of milliseconds)",
                            R"(field "steps[1].lock.quantity": no quantity "Speed" in template "pm5560")",
                            R"(field "steps[2].addFault.ms": is required)",
                            R"(field "steps[3]": needs exactly one action)"})
    EXPECT_NE(error.find(issue), std::string::npos) << issue << "\n" << error;
}

TEST(SimulateReload, SighupReplacesFaultsAndValuesAndSetFaultsReachesManyDevicesAtOnce) {
  ScratchDir dir;
  const std::string a_faults = R"([{"kind": "exception", "code": 6}])";
  auto write_fleet = [&](const std::string& faults, const std::string& more) {
    return dir.write("plant.json", R"({"seed": 2, "tick": 3600000, "devices": [
        {"name": "a", "template": "pm5560", "tcp": "127.0.0.1:0", "faults": )" + faults + R"(},
        {"name": "b", "template": "pm5560", "tcp": "127.0.0.1:0"})" + more + "]}");
  };
  auto fleet = write_fleet(a_faults, "");
  Simulator sim({"--fleet", fleet.string(), "--json", "--listen", "127.0.0.1:0", "--token", kToken});
  auto lines = sim.read_until_ready();
  ASSERT_EQ(lines.size(), 4u) << sim.error_output();
  const auto wire = wire_port(lines);
  auto* a = tcp_master(port_of(lines[0]), 1, 500);
  auto* b = tcp_master(port_of(lines[1]), 1, 500);
  auto faults_of = [&](std::size_t device) {
    return call_wire(wire, kToken, "fleet_status")["ok"]["devices"][device]["faults"];
  };

  EXPECT_EQ(http_get(wire, "/metrics").status, 404);  // without --metrics
  EXPECT_EQ(read_float(a), EMBXSBUSY);
  EXPECT_EQ(read_float(b), 0);

  // One call for every device; a list naming a device that does not exist changes nothing.
  const auto writes_fail = json::parse(R"([{"kind": "exception", "code": 4, "functions": [6]}])");
  EXPECT_EQ(call_wire(wire, kToken, "fleet_set_faults", {{"all", true}, {"faults", writes_fail}})["status"], 200);
  EXPECT_EQ(faults_of(0), json::parse(R"([{"kind": "exception", "code": 4, "functions": [6], "rate": 1.0}])"));
  EXPECT_EQ(faults_of(1), faults_of(0));
  EXPECT_EQ(modbus_write_register(b, 3000, 1), -1);
  EXPECT_EQ(errno, EMBXSFAIL);
  auto refused = call_wire(wire, kToken, "fleet_set_faults",
                           {{"devices", {"a", "nope"}}, {"faults", json::array()}});
  EXPECT_EQ(refused["status"], 422);
  EXPECT_EQ(refused["error"], R"(No device "nope" in the fleet)");
  EXPECT_EQ(faults_of(0).size(), 1u);
  EXPECT_EQ(call_wire(wire, kToken, "fleet_set_faults", {{"devices", {"b"}}, {"faults", json::array()}})["status"],
            200);
  EXPECT_EQ(faults_of(1), json::array());

  // A held value goes back to the template's start on reload.
  EXPECT_EQ(call_wire(wire, kToken, "fleet_lock",
                      {{"device", "a"}, {"quantity", "Frequency"}, {"locked", true}, {"value", 60.0}})["status"],
            200);

  write_fleet(R"([{"kind": "exception", "code": 4}])",
              R"(, {"name": "c", "template": "pm5560", "tcp": "127.0.0.1:0"})");
  sim.signal(SIGHUP);
  std::vector<std::string> reloaded;
  for (int i = 0; i < 3; ++i) reloaded.push_back(json::parse(sim.read_line())["message"]);
  EXPECT_EQ(reloaded, (std::vector<std::string>{
                          R"(device "c" is new: not started (restart to add devices))",
                          R"(device "a": values back to their start, faults replaced (1 rule before, 1 rule now))",
                          R"(device "b": values back to their start, faults unchanged (0 rules))"}));
  EXPECT_EQ(read_float(a), EMBXSFAIL);  // the file's new rule
  EXPECT_EQ(read_float(b), 0);
  auto values = call_wire(wire, kToken, "fleet_read_values", {{"device", "a"}})["ok"];
  EXPECT_EQ(values[10]["name"], "Frequency");
  EXPECT_EQ(values[10]["locked"], false);
  EXPECT_EQ(values[10]["value"], 50.0);

  // A file with issues changes nothing.
  dir.write("plant.json", R"({"devices": []})");
  sim.signal(SIGHUP);
  EXPECT_EQ(json::parse(sim.read_line())["message"], "the fleet file has issues (see standard error): nothing changed");
  EXPECT_EQ(read_float(a), EMBXSFAIL);

  modbus_close(a);
  modbus_free(a);
  modbus_close(b);
  modbus_free(b);
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait_exit(), 0);
}

}  // namespace
}  // namespace brimlet::fleet_test
