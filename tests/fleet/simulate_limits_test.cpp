// `brimlet simulate` against hostile input and in the hands of an orchestrator: inputs built to crash it,
// freeze it or flood it are answered within a second in bounded memory with the documented exit codes;
// signals an orchestrator sends and a reader that goes away end nothing but what they should; the wire
// answers health probes and the names it is told to, and only the commands a simulator offers.

#include <gtest/gtest.h>
#include <modbus.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/fleet/simulator.hpp"
#include "tests/support/posix_io.hpp"
#include "tests/support/address_sanitizer.hpp"

namespace brimlet::fleet_test {
namespace {

const std::string kToken = "limits-test-token";

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct HttpReply {
  int status = 0;
  std::string body;
};

// One request on a fresh connection to `address`:`port`, written out by the caller; the reply's
// status and body. `body_follows` is sent after the head (nothing if the server answers first).
HttpReply http(const std::string& address, unsigned short port, const std::string& head,
               const std::string& body_follows = {}) {
  int fd = test_io::connect_to(address, port);
  if (fd < 0) return {};
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  if (!body_follows.empty()) ::send(fd, body_follows.data(), body_follows.size(), MSG_NOSIGNAL);
  std::string response;
  char chunk[4096];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) response.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  if (response.size() < 12) return {};
  auto body_at = response.find("\r\n\r\n");
  return {std::stoi(response.substr(9, 3)), body_at == std::string::npos ? "" : response.substr(body_at + 4)};
}

std::string post(const std::string& host, const std::string& command, const std::string& body) {
  return "POST /api/" + command + " HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + kToken +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string get(const std::string& host, const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

// The optimised build's bounds are the ones that catch quadratic checks or one line per collision.
// The sanitizer build is unoptimised and instrumented: it reads the 40,000-device file some fifty times
// slower (18 s of CPU on a 2-core machine, 30 s on a slower one), so its bounds only stop a runaway.
#if defined(BRIMLET_ADDRESS_SANITIZER)
constexpr auto kCpuBound = std::chrono::seconds(120);
constexpr auto kExitWait = std::chrono::seconds(240);
constexpr long kMemoryBoundMb = 1024;
#else
constexpr auto kCpuBound = std::chrono::seconds(1);
constexpr auto kExitWait = std::chrono::seconds(60);
constexpr long kMemoryBoundMb = 150;
#endif

// The largest resident set of any child process this test has waited for, in MB.
long largest_child_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

// The processor time of the child processes this test has waited for. Their work is measured in it,
// not in wall time, which a busy machine stretches.
std::chrono::microseconds children_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto us = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

// Inputs that crashed, froze or flooded the process, each refused in its own words with exit code 2,
// quickly, with a bounded number of lines and bounded memory.
TEST(SimulateLimits, HostileFilesAndArgumentsAreRefusedQuicklyInFewLines) {
  ScratchDir dir;
  auto devices = [](std::size_t count, const std::string& device) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? "," : "") + device;
    return R"({"devices": [)" + list + "]}";
  };
  std::string repeated_codes = "3";
  for (int i = 1; i < 400; ++i) repeated_codes += ",3";
  std::string many_units = "0";
  for (int i = 1; i < 100'000; ++i) many_units += "," + std::to_string(i);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string error;  // in the first line on standard error
    std::size_t lines;  // on standard error
  };
  const Case cases[] = {
      {"a fleet file nested 20,000 levels deep",
       {"--fleet", dir.write("deep.json", R"({"devices": )" + nested(20'000) + "}").string()},
       "deep.json: nested deeper than 256 levels",
       1},
      {"fault rules nested 20,000 levels deep",
       {"--template", "pm5560", "--tcp", "127.0.0.1:0", "--faults", nested(20'000)},
       "--faults: nested deeper than 256 levels",
       1},
      {"400 repeats of one function code",
       {"--template", "pm5560", "--tcp", "127.0.0.1:0", "--faults",
        R"([{"kind": "drop", "functions": [)" + repeated_codes + "]}]"},
       R"(field "faults[0].functions": lists the same value twice (items 0 and 1))",
       1},
      {"100,000 unit ids in one device",
       {"--fleet", dir.write("units.json", R"({"devices": [{"template": "pm5560", "tcp": "127.0.0.1:0", "units": [)" +
                                               many_units + "]}]}")
                       .string()},
       R"(field "units": must list at most 256 items, not 100000)",
       1},
      {"40,000 devices on one port under one unit id",
       {"--fleet", dir.write("crowd.json", devices(40'000, R"({"template": "pm5560", "tcp": "127.0.0.1:5020"})")).string()},
       R"(devices[1]: field "units[0]": unit 1 on 127.0.0.1:5020 is also device "device-1"'s)",
       21},
      {"10,000 devices each with two mistakes",
       {"--fleet", dir.write("sloppy.json", devices(10'000, R"({"template": "pm5560", "tcp": 1, "tick": 1})")).string()},
       R"(devices[0]: field "tcp": must be a string, not integer `1`)",
       21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cpu_before = children_cpu();
    Simulator sim(c.args);
    EXPECT_EQ(sim.read_line(kExitWait), "");
    EXPECT_EQ(sim.wait_exit(kExitWait), 2);
    EXPECT_LT(children_cpu() - cpu_before, kCpuBound);
    auto error = sim.error_output();
    EXPECT_NE(error.substr(0, error.find('\n')).find(c.error), std::string::npos) << error.substr(0, 2000);
    EXPECT_EQ(static_cast<std::size_t>(std::count(error.begin(), error.end(), '\n')), c.lines)
        << error.substr(0, 2000);
    if (c.lines > 1) {
      EXPECT_NE(error.find(" more\n"), std::string::npos) << error.substr(error.size() - 200);
    }
  }
  EXPECT_LT(largest_child_mb(), kMemoryBoundMb);
}

class SimulateWireLimits : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra = {}) {
    fleet_ = dir_.write("plant.json", R"({"seed": 1, "devices": [
        {"name": "meter", "template": "pm5560", "tcp": "127.0.0.1:0"}]})");
    std::vector<std::string> args{"--fleet", fleet_.string(), "--json", "--token", kToken};
    if (std::find(extra.begin(), extra.end(), "--listen") == extra.end())
      args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<Simulator>(args);
    lines_ = sim_->read_until_ready();
    ASSERT_EQ(lines_.size(), 3u) << sim_->error_output();
    modbus_port_ = port_of(lines_[0]);
    auto url = lines_[1]["url"].get<std::string>();
    auto host_start = url.find("//") + 2;
    host_ = url.substr(host_start, url.find('/', host_start) - host_start);
    address_ = host_.substr(0, host_.rfind(':'));
    wire_ = static_cast<unsigned short>(std::stoul(host_.substr(host_.rfind(':') + 1)));
  }

  void TearDown() override {
    if (!sim_) return;
    sim_->signal(SIGTERM);
    EXPECT_EQ(sim_->wait_exit(), 0);
  }

  HttpReply call(const std::string& command, const std::string& body) {
    return http(address_, wire_, post(host_, command, body));
  }

  ScratchDir dir_;
  std::filesystem::path fleet_;
  std::unique_ptr<Simulator> sim_;
  std::vector<json> lines_;
  std::string host_, address_;
  unsigned short modbus_port_ = 0, wire_ = 0;
};

// Hostile calls on the wire, while a libmodbus master polls: every call answered as documented and the
// master never kept waiting by the checking of a long list.
TEST_F(SimulateWireLimits, HostileCallsAreAnsweredAndNeverHoldUpTheDevices) {
  start();
  std::atomic<bool> polling{true};
  std::atomic<long> slowest_us{0};
  std::atomic<int> failures{0};
  std::thread master([&] {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", modbus_port_);
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) != 0) ++failures;
    std::uint16_t words[6];
    while (polling) {
      auto before = std::chrono::steady_clock::now();
      if (modbus_read_registers(ctx, 2999, 6, words) != 6) ++failures;
      long took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count();
      if (took > slowest_us) slowest_us = took;
    }
    modbus_close(ctx);
    modbus_free(ctx);
  });

  std::string repeated_codes = "3";
  for (int i = 1; i < 400; ++i) repeated_codes += ",3";
  // 200,000 rules to check, the last of them wrong: a check that takes seconds and ends in a refusal.
  // An instrumented simulator checks a tenth of them in about the same time.
#if defined(BRIMLET_ADDRESS_SANITIZER)
  constexpr int kRules = 20'000;
#else
  constexpr int kRules = 200'000;
#endif
  std::string long_list = "[";
  for (int i = 0; i < kRules; ++i) long_list += R"({"kind": "drop", "rate": 0},)";
  long_list += R"({"kind": "drop", "rate": 2}])";

  struct Case {
    const char* what;
    std::string command;
    std::string body;
    int status;
    std::string error;  // in the reply's body
    // Wall time, with room for a busy machine (a hostile call once froze the fleet for 50 s).
    std::chrono::milliseconds within = 5s;
  };
  const Case cases[] = {
      {"400 repeats of one function code", "fleet_set_faults",
       R"({"device": "meter", "faults": [{"kind": "drop", "functions": [)" + repeated_codes + "]}]}", 422,
       R"(field \"faults[0].functions\": lists the same value twice (items 0 and 1))"},
      {"arguments nested 20,000 levels deep", "fleet_set_faults",
       R"({"device": "meter", "faults": )" + nested(20'000) + "}", 400, "nested deeper than 256 levels"},
      {"a long list of rules, the last one wrong", "fleet_set_faults",
       R"({"device": "meter", "faults": )" + long_list + "}", 422,
       R"(field \"faults[)" + std::to_string(kRules) + R"(].rate\": must be at most 1)", 60s},
      {"a master's command", "connect", R"({"ip": "127.0.0.1", "port": 502})", 404, "unknown command"},
      {"a network scan", "scan_network", R"({"subnet": "127.0.0"})", 404, "unknown command"},
      {"opening an address", "open_url", R"({"url": "http://127.0.0.1/"})", 404, "unknown command"},
      {"a bus scan", "scan_bus", "{}", 404, "unknown command"},
      // Offered, and failing as they do with no slave started.
      {"the slave's registers", "slave_read_registers", R"({"start": 0, "count": 1})", 422, "error"},
      {"the simulation's values", "sim_read_values", "{}", 422, "No profile loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto started = std::chrono::steady_clock::now();
    auto reply = call(c.command, c.body);
    EXPECT_LT(std::chrono::steady_clock::now() - started, c.within);
    EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 500);
    EXPECT_NE(reply.body.find(c.error), std::string::npos) << reply.body.substr(0, 500);
  }
  // A body over the limit is refused on its header, before it is sent.
  EXPECT_EQ(http(address_, wire_,
                 "POST /api/fleet_status HTTP/1.1\r\nHost: " + host_ + "\r\nAuthorization: Bearer " + kToken +
                     "\r\nContent-Length: 40000000\r\n\r\n")
                .status,
            413);

  polling = false;
  master.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LT(slowest_us, 1'000'000);
  // The refused lists changed nothing: the meter answers without faults.
  auto status = json::parse(call("fleet_status", "{}").body);
  EXPECT_EQ(status["ok"]["devices"][0]["faults"], json::array());
}

// As an orchestrator runs it: on another loopback address, reached by the DNS name it was told, probed
// without a token, signalled with SIGHUP and SIGUSR1, with a ready file to wait for.
TEST_F(SimulateWireLimits, ProbesNamesSignalsAndTheReadyFile) {
  const auto ready_file = dir_.path() / "ready";
  start({"--listen", "127.0.0.2:0", "--allow-host", "brimlet-sim-0.brimlet-sim", "--ready-file", ready_file.string()});
  EXPECT_EQ(address_, "127.0.0.2");

  // The lines printed up to "fleet-ready", there before that line was read.
  std::istringstream ready_text(read_text(ready_file));
  std::vector<json> ready_lines;
  for (std::string line; std::getline(ready_text, line);) ready_lines.push_back(json::parse(line));
  EXPECT_EQ(ready_lines, lines_);

  const std::string port = std::to_string(wire_);
  auto health = http(address_, wire_, get(host_, "/healthz"));
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  EXPECT_EQ(http(address_, wire_, get("brimlet-sim-0.brimlet-sim:" + port, "/healthz")).status, 200);
  EXPECT_EQ(http(address_, wire_, get("brimlet-sim-1.brimlet-sim:" + port, "/healthz")).status, 403);
  EXPECT_EQ(http(address_, wire_, post("brimlet-sim-0.brimlet-sim:" + port, "fleet_status", "{}")).status, 200);
  EXPECT_EQ(http(address_, wire_, post("127.0.0.2:" + port, "fleet_status", "{}")).status, 200);
  EXPECT_EQ(http(address_, wire_, post("evil.example:" + port, "fleet_status", "{}")).status, 403);

  for (int signal : {SIGHUP, SIGUSR1}) sim_->signal(signal);
  EXPECT_EQ(http(address_, wire_, get(host_, "/healthz")).status, 200);
  EXPECT_FALSE(sim_->wait_exit(100ms));

  sim_->signal(SIGTERM);
  EXPECT_EQ(sim_->wait_exit(), 0);
  EXPECT_FALSE(std::filesystem::exists(ready_file));
  sim_.reset();
}

// A reader of --json output that goes away ends the output; SIGTERM still ends the process with 0.
TEST_F(SimulateWireLimits, AReaderThatGoesAwayIsTheEndOfTheOutputNotOfTheProcess) {
  start({"--status-every", "1"});
  sim_->close_output();
  EXPECT_EQ(http(address_, wire_, get(host_, "/healthz")).status, 200);
  sim_->signal(SIGTERM);  // the "stopped" lines meet a closed pipe
  EXPECT_EQ(sim_->wait_exit(), 0);
  sim_.reset();
}

// A virtual port a master running as another user of the group opens by a path that does not change.
TEST(SimulateLimits, AVirtualPortUnderAStableLinkOpenToAGroup) {
  ScratchDir dir;
  const auto link = dir.path() / "meter";
  const group* own = ::getgrgid(::getgid());
  ASSERT_NE(own, nullptr);
  const std::string group_name = own->gr_name;
  for (int run = 0; run < 2; ++run) {
    Simulator sim({"--template", "pm5560", "--virtual", "bus", "--link", link.string(), "--mode", "0660", "--group",
                   group_name, "--json"});
    auto lines = sim.read_until_ready();
    ASSERT_EQ(lines.size(), 2u) << sim.error_output();
    const auto path = lines[0]["address"].get<std::string>();
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);
    struct stat terminal {};
    ASSERT_EQ(::stat(path.c_str(), &terminal), 0);
    EXPECT_EQ(terminal.st_mode & 0777, 0660u);
    EXPECT_EQ(terminal.st_gid, ::getgid());

    modbus_t* ctx = modbus_new_rtu(link.c_str(), 115200, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    ASSERT_EQ(modbus_connect(ctx), 0);
    std::uint16_t words[2];
    EXPECT_EQ(modbus_read_registers(ctx, 2999, 2, words), 2);
    modbus_close(ctx);
    modbus_free(ctx);

    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_exit(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
  }

  // A path that is not a link is never replaced.
  dir.write("taken", "keep me");
  Simulator refused({"--template", "pm5560", "--virtual", "--link", (dir.path() / "taken").string()});
  EXPECT_EQ(refused.wait_exit(), 1);
  EXPECT_NE(refused.error_output().find("exists and is not a symbolic link"), std::string::npos);
  EXPECT_EQ(read_text(dir.path() / "taken"), "keep me");
}

}  // namespace
}  // namespace brimlet::fleet_test
