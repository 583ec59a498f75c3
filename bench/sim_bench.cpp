// The simulation's cost: a custom template of 16,000 quantities ticked every 10 ms by the engine, in
// this process, beside a plain loop rewriting all 65,535 registers of a store every 10 ms (what the
// store itself costs to rewrite), and the slave's throughput under brimlet_load while either runs.
//
//   brimlet_sim_bench [--seconds S] [--quantities N] [--interval-ms I] [--masters K] [--rounds R]
//
// CPU is this process's user + system time (getrusage) over S seconds with nothing else running in
// it; throughput comes from brimlet_load polling the engine's TCP slave for S seconds.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "bench_support.hpp"
#include "engine/sim/simulation.hpp"
#include "engine/system/child_process.hpp"
#include "tests/support/engine_harness.hpp"

namespace {

using brimlet::Reply;
using brimlet::testing::EngineHarness;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

void check(const Reply& r, const char* what) {
  if (r.status != Reply::Status::ok) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error.c_str());
    std::exit(1);
  }
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Share of one core this process used over `seconds` of wall time.
double cpu_share(double seconds) {
  auto cpu = cpu_seconds();
  auto wall = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (cpu_seconds() - cpu) / std::chrono::duration<double>(Clock::now() - wall).count();
}

// Quantities like a large meter's: voltages, currents, powers and others, all 2-register floats
// (counters would take 4 registers each).
json big_template(int quantities) {
  static const struct {
    const char* unit;
    double initial, min, max, drift;
  } kinds[] = {{"V", 230, 200, 260, 0.5},    {"A", 12, 0, 100, 0.2},   {"W", 2800, 0, 20000, 20},
               {"var", 300, -5000, 5000, 5}, {"Hz", 50, 49, 51, 0.01}, {"degC", 40, -20, 120, 0.1}};
  json registers = json::array();
  for (int i = 0; i < quantities; ++i) {
    const auto& k = kinds[i % std::size(kinds)];
    registers.push_back({{"name", "q" + std::to_string(i)},
                         {"unit", k.unit},
                         {"description", ""},
                         {"initial", k.initial},
                         {"min", k.min},
                         {"max", k.max},
                         {"drift", k.drift},
                         {"isCounter", false},
                         {"counterRate", 0}});
  }
  return {{"id", "bench"},          {"manufacturer", "bench"}, {"model", "big"},
          {"description", "bench"}, {"baseAddress", 0},        {"registers", std::move(registers)}};
}

// A loop that rewrites every register of `store` each period, until stopped.
class RewriteLoop {
 public:
  RewriteLoop(brimlet::SharedSlaveState store, std::chrono::milliseconds period)
      : thread_([this, store, period] {
          std::uint16_t n = 0;
          for (auto next = Clock::now(); !stop_; next += period) {
            std::this_thread::sleep_until(next);
            ++n;
            store->with_registers([n](std::span<std::uint16_t> regs) {
              for (auto& r : regs) r = n;
            });
          }
        }) {}
  ~RewriteLoop() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double load_throughput(unsigned short port, int masters, double seconds) {
  auto out = brimlet::run_and_capture({BRIMLET_LOAD, "--port", std::to_string(port), "--masters",
                                       std::to_string(masters), "--seconds", std::to_string(seconds)},
                                      std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 30'000));
  std::smatch m;
  if (!out || !std::regex_search(*out, m, std::regex(R"(([0-9]+) req/s)"))) {
    std::fprintf(stderr, "brimlet_load gave no figure\n");
    std::exit(1);
  }
  return std::stod(m[1]);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

unsigned short free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

double thread_cpu_us() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// One tick and one write of the whole template, timed alone in CPU time (other work on the machine
// does not count). With `cold`, 32 MB of other memory is written between ticks, as other programs
// do in the 10 ms between two ticks of the engine.
double tick_and_write_us(const json& profile, bool cold) {
  brimlet::Simulation sim(brimlet::json_read::read<brimlet::SimDeviceProfile>(profile));
  brimlet::SlaveState store(65535);
  std::vector<char> other(cold ? 32u << 20 : 0);
  const int ticks = cold ? 200 : 2000;
  double spent = 0;
  for (int i = 0; i < ticks; ++i) {
    std::fill(other.begin(), other.end(), static_cast<char>(i));
    auto start = thread_cpu_us();
    sim.tick_values();
    sim.write_to_slave(store);
    spent += thread_cpu_us() - start;
  }
  return spent / ticks;
}

}  // namespace

int main(int argc, char** argv) {
  using brimlet::bench::option;
  double seconds = std::stod(option(argc, argv, "--seconds", "5"));
  int quantities = std::stoi(option(argc, argv, "--quantities", "16000"));
  int interval = std::stoi(option(argc, argv, "--interval-ms", "10"));
  int masters = std::stoi(option(argc, argv, "--masters", "4"));
  int rounds = std::stoi(option(argc, argv, "--rounds", "5"));
  const auto profile = big_template(quantities);
  const int registers = 2 * quantities;

  std::printf("simulation of %d quantities (%d registers) every %d ms; slave of 65535 registers\n", quantities,
              registers, interval);
  for (bool cold : {false, true}) {
    const double tick_us = tick_and_write_us(profile, cold);
    std::printf("  one tick + write alone, %s caches: %6.1f us = %.2f %% of a core at this period\n",
                cold ? "cold" : "warm", tick_us, tick_us / (interval * 10.0));
  }

  EngineHarness engine;
  auto port = free_port();
  check(
      engine.call("slave_start", {{"config", {{"bind_addr", "127.0.0.1"}, {"port", port}, {"register_count", 65535}}}}),
      "slave_start");
  auto store = engine.state().slave->state.store;

  const double idle = cpu_share(seconds);
  // An empty profile: what the periodic task costs by itself (timer, wake-ups, the values copy).
  check(engine.call("sim_start", {{"profile", big_template(0)}, {"intervalMs", interval}}), "sim_start");
  const double empty_sim = cpu_share(seconds);
  check(engine.call("sim_start", {{"profile", profile}, {"intervalMs", interval}}), "sim_start");
  const double with_sim = cpu_share(seconds);
  check(engine.call("sim_stop"), "sim_stop");
  double with_loop = 0;
  {
    RewriteLoop loop(store, std::chrono::milliseconds(interval));
    with_loop = cpu_share(seconds);
  }
  std::printf("  CPU of the engine process, %.0f s each (share of one core):\n", seconds);
  std::printf("    idle slave                      %6.2f %%\n", idle * 100);
  std::printf("    simulation of an empty profile  %6.2f %%\n", empty_sim * 100);
  std::printf("    simulation running              %6.2f %%  (target: under 2 %%)\n", with_sim * 100);
  std::printf("    plain loop rewriting 65535 regs %6.2f %%\n", with_loop * 100);

  // Throughput: every round runs the three conditions, in an order that rotates from round to round,
  // so that drift on a shared machine and the position in a round even out; medians are reported.
  enum Writer { none, simulation, loop };
  std::vector<double> rates[3];
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      const auto writer = static_cast<Writer>((round + k) % 3);
      std::optional<RewriteLoop> rewriting;
      if (writer == simulation)
        check(engine.call("sim_start", {{"profile", profile}, {"intervalMs", interval}}), "sim_start");
      if (writer == loop) rewriting.emplace(store, std::chrono::milliseconds(interval));
      rates[writer].push_back(load_throughput(port, masters, seconds));
      if (writer == simulation) check(engine.call("sim_stop"), "sim_stop");
    }
  }
  const double plain = median(rates[none]), sim = median(rates[simulation]), rewrite = median(rates[loop]);
  std::printf("  slave throughput, %d masters reading 10 registers, %.0f s per run, median of %d runs:\n", masters,
              seconds, rounds);
  std::printf("    no writer                       %8.0f req/s\n", plain);
  std::printf("    simulation running              %8.0f req/s  (%+.1f %%; target: loss under 10 %%)\n", sim,
              (sim / plain - 1) * 100);
  std::printf("    plain loop rewriting 65535 regs %8.0f req/s  (%+.1f %%)\n", rewrite, (rewrite / plain - 1) * 100);
}
