// The slave workspace's simulation keeps what a master writes: mbpoll writes a locked quantity and a
// setpoint of a running simulation and reads them back ten ticks later; a follower tracks the setpoint.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <regex>
#include <thread>

#include "tests/support/engine_harness.hpp"

namespace {

using brimlet::Reply;
using brimlet::testing::EngineHarness;
using nlohmann::json;
using namespace std::chrono_literals;

unsigned short free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

// mbpoll once against unit 1 of 127.0.0.1:`port`, zero-based: its output, standard error included.
std::string mbpoll(unsigned short port, const std::string& options) {
  const auto command = "mbpoll -m tcp -p " + std::to_string(port) + " -a 1 -0 -1 -o 2 " + options + " 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << out;
  }
  return out;
}

std::optional<double> printed(const std::string& output, int address) {
  std::smatch m;
  if (!std::regex_search(output, m, std::regex("\\[" + std::to_string(address) + "\\]:\\s*(-?[0-9.eE+-]+)")))
    return std::nullopt;
  return std::stod(m[1]);
}

json quantity(const std::string& name, double initial, double drift, json extra = json::object()) {
  json q = {{"name", name}, {"unit", ""},     {"description", ""},  {"initial", initial}, {"min", -1e6},
            {"max", 1e6},   {"drift", drift}, {"isCounter", false}, {"counterRate", 0}};
  q.update(extra);
  return q;
}

}  // namespace

TEST(SlaveWrites, MbpollWritesALockedQuantityAndASetpointOfARunningSimulationAndTheyHold) {
  EngineHarness engine;
  const auto port = free_port();
  auto started = engine.call(
      "slave_start",
      {{"config", {{"bind_addr", "127.0.0.1"}, {"port", port}, {"unit_id", 1}, {"register_count", 12}}}});
  ASSERT_EQ(started.status, Reply::Status::ok) << started.error;
  // Frequency 0..1, Limit 2..3 (a setpoint), Power 4..5 (600 W per percent of the limit, at once), a
  // tick counter 6..9.
  const json profile = {
      {"id", "inverter"},   {"manufacturer", "m"}, {"model", "m"},
      {"description", "d"}, {"baseAddress", 0},
      {"registers",
       {quantity("Frequency", 50, 0.01), quantity("Limit", 100, 0, {{"writable", "hold"}}),
        quantity("Power", 60000, 0, {{"follows", {{"quantity", "Limit"}, {"factor", 600}}}}),
        quantity("Ticks", 0, 0, {{"isCounter", true}, {"counterRate", 1e6}})}}};
  ASSERT_EQ(engine.call("sim_start", {{"profile", profile}, {"intervalMs", 10}}).status, Reply::Status::ok);
  ASSERT_EQ(engine.call("sim_lock_register", {{"registerIndex", 0}, {"locked", true}}).status, Reply::Status::ok);
  auto values = [&] { return engine.call("sim_read_values").value.get<std::vector<double>>(); };

  mbpoll(port, "-t 4:float -B -r 0 127.0.0.1 60");
  mbpoll(port, "-t 4:float -B -r 2 127.0.0.1 50");
  const double from = values()[3];
  for (auto end = std::chrono::steady_clock::now() + 5s; values()[3] < from + 10 * 0.95e6;) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(5ms);
  }

  const auto read = mbpoll(port, "-t 4:float -B -r 0 -c 3 127.0.0.1");
  EXPECT_EQ(printed(read, 0), 60.0) << read;
  EXPECT_EQ(printed(read, 2), 50.0) << read;
  EXPECT_EQ(printed(read, 4), 30000.0) << read;
  const auto v = values();
  EXPECT_EQ(v[0], 60.0);
  EXPECT_EQ(v[1], 50.0);
  EXPECT_EQ(v[2], 30000.0);
  engine.call("sim_stop");
}
