// Fleets of simulated devices under a steady poll: `brimlet simulate` beside pymodbus serving the same
// devices in the same run.
//
//   brimlet_fleet_bench [--devices 100,1000,10000] [--units 10] [--seconds 20] [--warmup 3]
//                       [--peer pymodbus|none] [--gather-ms G] [--server-cpu C] [--load-cpu C] [--log 0|1|both]
//
// N devices are N / units ports on 127.0.0.1 with `units` unit ids each, every device a PM5560 (36
// registers at 2999) ticking once a second: for brimlet a fleet file of N / units entries; for pymodbus
// bench/pymodbus_fleet.py, one server context of `units` slaves per port, their registers rewritten once
// a second. The load generator (this process, one thread) keeps one connection per port and reads all
// 36 registers of every device once a second, the reads of a port spread over the second and the ports
// spread over each other. The server's CPU share (user + system time from /proc over the measured
// seconds, after the warm-up) and its resident memory at the end are reported with the polls answered.
// --gather-ms is passed to brimlet simulate (default: its own); --log 1 has it write every request to a
// file (its request log) in the scratch directory, --log both runs it without and with, one after the other.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using brimlet::bench::now_ns;

constexpr std::uint16_t kBase = 2999;
constexpr std::uint16_t kRegisters = 36;

struct Server {
  pid_t pid = -1;
  std::vector<unsigned short> ports;
};

std::vector<unsigned short> ports_of_brimlet(int out) {
  std::vector<unsigned short> ports;
  for (;;) {
    auto line = brimlet::bench::read_line(out);
    if (line.empty()) throw std::runtime_error("brimlet simulate did not start");
    if (line.find("\"fleet-ready\"") != std::string::npos) return ports;
    auto at = line.find("127.0.0.1:");
    ports.push_back(static_cast<unsigned short>(std::stoi(line.substr(at + 10))));
  }
}

Server start_brimlet(int ports, int units, const std::filesystem::path& dir, const std::string& gather_ms,
                     bool log) {
  auto file = dir / ("fleet-" + std::to_string(ports) + ".json");
  std::ofstream fleet(file);
  fleet << R"({"seed": 1, "tick": 1000, "devices": [)";
  for (int p = 0; p < ports; ++p) {
    fleet << (p ? "," : "") << R"({"name": "port-)" << p
          << R"(", "template": "pm5560", "tcp": "127.0.0.1:0", "units": [)";
    for (int u = 1; u <= units; ++u) fleet << (u > 1 ? "," : "") << u;
    fleet << "]}";
  }
  fleet << "]}";
  fleet.close();
  int out = -1;
  Server server;
  std::vector<std::string> argv{BRIMLET_EXECUTABLE, "simulate", "--fleet", file.string(), "--json"};
  if (!gather_ms.empty()) argv.insert(argv.end(), {"--gather-ms", gather_ms});
  if (log) argv.insert(argv.end(), {"--log", (dir / "requests.jsonl").string()});
  server.pid = brimlet::bench::spawn(argv, out);
  server.ports = ports_of_brimlet(out);
  ::close(out);
  return server;
}

Server start_pymodbus(int ports, int units) {
  int out = -1;
  Server server;
  server.pid = brimlet::bench::spawn(
      {"/usr/bin/python3", BRIMLET_PYMODBUS_FLEET, std::to_string(ports), std::to_string(units)}, out);
  for (;;) {
    auto line = brimlet::bench::read_line(out);
    if (line == "ready") break;
    if (line.rfind("port ", 0) != 0) throw std::runtime_error("pymodbus did not start: " + line);
    server.ports.push_back(static_cast<unsigned short>(std::stoi(line.substr(5))));
  }
  ::close(out);
  return server;
}

// User + system time of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  std::vector<std::string> f;
  while (fields >> field) f.push_back(field);
  // After the name: state is field 3, utime field 14, stime field 15 (proc(5)).
  return static_cast<double>(std::stoll(f[11]) + std::stoll(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Load {
  std::uint64_t answered = 0;
  std::uint64_t failed = 0;
  std::vector<std::int64_t> latencies;
  bool measuring = false;
};

asio::awaitable<void> poll_port(unsigned short port, int units, Clock::time_point start, Clock::time_point end,
                                Load& load) {
  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
  socket.set_option(tcp::no_delay(true));
  asio::steady_timer timer(executor);
  const auto gap = std::chrono::nanoseconds(std::chrono::seconds(1)) / units;
  std::uint16_t transaction = 0;
  std::uint8_t request[12] = {0, 0, 0, 0, 0, 6, 0, 3, kBase >> 8, kBase & 0xFF, 0, kRegisters};
  std::uint8_t answer[7 + 2 + 2 * kRegisters];
  for (auto slot = start; slot < end;) {
    for (int unit = 1; unit <= units && slot < end; ++unit, slot += gap) {
      timer.expires_at(slot);
      co_await timer.async_wait(asio::use_awaitable);
      ++transaction;
      request[0] = static_cast<std::uint8_t>(transaction >> 8);
      request[1] = static_cast<std::uint8_t>(transaction);
      request[6] = static_cast<std::uint8_t>(unit);
      auto sent = now_ns();
      co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
      co_await asio::async_read(socket, asio::buffer(answer, 9), asio::use_awaitable);
      bool ok = answer[7] == 3 && answer[8] == 2 * kRegisters;
      if (ok) co_await asio::async_read(socket, asio::buffer(answer + 9, 2 * kRegisters), asio::use_awaitable);
      if (!load.measuring) continue;
      if (ok) {
        ++load.answered;
        load.latencies.push_back(now_ns() - sent);
      } else {
        ++load.failed;
      }
    }
  }
}

struct Result {
  double cpu_share = 0;
  long resident_kb = 0;
  long anonymous_kb = 0;  // resident memory less the pages of the executable and libraries
  double polls_per_second = 0;
  std::uint64_t failed = 0;
  brimlet::bench::Summary latency;
};

Result measure(const Server& server, int units, int warmup, int seconds) {
  asio::io_context io(1);
  Load load;
  const auto start = Clock::now() + std::chrono::milliseconds(200);
  const auto end = start + std::chrono::seconds(warmup + seconds);
  const auto ports = static_cast<int>(server.ports.size());
  for (int p = 0; p < ports; ++p) {
    // The ports' polls spread over the second, each port's over its share of it.
    auto offset = std::chrono::nanoseconds(std::chrono::seconds(1)) / (ports * units) * p;
    asio::co_spawn(io, poll_port(server.ports[p], units, start + offset, end, load), [](std::exception_ptr e) {
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "poller: %s\n", ex.what());
      }
    });
  }
  Result result;
  double cpu_before = 0;
  Clock::time_point measured_from;
  asio::steady_timer begin(io, start + std::chrono::seconds(warmup));
  begin.async_wait([&](auto) {
    load.measuring = true;
    cpu_before = cpu_seconds(server.pid);
    measured_from = Clock::now();
  });
  asio::steady_timer finish(io, end);
  finish.async_wait([&](auto) {
    load.measuring = false;
    auto wall = std::chrono::duration<double>(Clock::now() - measured_from).count();
    result.cpu_share = (cpu_seconds(server.pid) - cpu_before) / wall;
    result.resident_kb = brimlet::bench::resident_kb(server.pid);
    result.anonymous_kb = brimlet::bench::resident_kb(server.pid, "RssAnon:");
    result.polls_per_second = static_cast<double>(load.answered) / wall;
  });
  io.run();
  result.failed = load.failed;
  result.latency = brimlet::bench::summarise(load.latencies);
  return result;
}

std::vector<int> numbers(const std::string& list) {
  std::vector<int> out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
  return out;
}

void report(const char* name, int devices, const Result& r) {
  std::printf(
      "%-9s %6d devices: CPU %6.2f %% of a core, resident %7.1f MB (anonymous %7.1f MB), %7.0f polls/s "
      "answered (%llu failed), latency p50 %7.0f us p99 %7.0f us\n",
      name, devices, 100.0 * r.cpu_share, static_cast<double>(r.resident_kb) / 1024.0,
      static_cast<double>(r.anonymous_kb) / 1024.0, r.polls_per_second, static_cast<unsigned long long>(r.failed),
      r.latency.median_us, r.latency.p99_us);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using brimlet::bench::option;
  // A connection per port: 1,000 ports pass the usual soft limit of 1024 descriptors.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  auto sizes = numbers(option(argc, argv, "--devices", "100,1000,10000"));
  const int units = std::stoi(option(argc, argv, "--units", "10"));
  const int seconds = std::stoi(option(argc, argv, "--seconds", "20"));
  const int warmup = std::stoi(option(argc, argv, "--warmup", "3"));
  const auto peer = option(argc, argv, "--peer", "pymodbus");
  const auto gather_ms = option(argc, argv, "--gather-ms", "");
  const auto log = option(argc, argv, "--log", "0");
  const int server_cpu = std::stoi(option(argc, argv, "--server-cpu", "-1"));
  const int load_cpu = std::stoi(option(argc, argv, "--load-cpu", "-1"));
  if (load_cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(load_cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
  }
  brimlet::bench::pin_slaves_to_cpu(server_cpu);

  auto pattern = (std::filesystem::temp_directory_path() / "brimlet-fleet-bench-XXXXXX").string();
  std::filesystem::path dir = ::mkdtemp(pattern.data());
  std::printf(
      "%d unit ids per port, every device polled for 36 registers once a second; %d s measured after "
      "%d s of warm-up\n",
      units, seconds, warmup);
  for (int devices : sizes) {
    const int ports = devices / units;
    for (bool with_log : {false, true}) {
      if (with_log ? log == "0" : log == "1") continue;
      auto brimlet = start_brimlet(ports, units, dir, gather_ms, with_log);
      report(with_log ? "brimlet --log" : "brimlet", devices, measure(brimlet, units, warmup, seconds));
      brimlet::bench::stop(brimlet.pid);
    }
    if (peer == "pymodbus") {
      auto pymodbus = start_pymodbus(ports, units);
      report("pymodbus", devices, measure(pymodbus, units, warmup, seconds));
      brimlet::bench::stop(pymodbus.pid);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
