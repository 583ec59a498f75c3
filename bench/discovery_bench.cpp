// Discovery timings on loopback, each beside a reference measured in the same run:
//
//   network scan of 127.0.0 with the engine's own TCP slave on one port, against the name-table read
//   it ends with (the scan's own part must stay within 1 s plus that read);
//   bus scan of units 1..247 over the engine's virtual serial port, every unit answering, against a
//   libmodbus master reading the same 247 units over the same port.
//
//   brimlet_discovery_bench [--rounds N]

#include <modbus.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "engine/discovery/arp_table.hpp"
#include "tests/support/engine_harness.hpp"

namespace {

using brimlet::Reply;
using brimlet::testing::EngineHarness;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void check(const Reply& r, const char* what) {
  if (r.status != Reply::Status::ok) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error.c_str());
    std::exit(1);
  }
}

struct Stats {
  double median, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

unsigned short free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

void network_scan(int rounds) {
  EngineHarness engine;
  auto port = free_port();
  check(engine.call("slave_start", {{"config", {{"bind_addr", "127.0.0.1"}, {"port", port}, {"register_count", 10}}}}),
        "slave_start");
  std::vector<double> scans, names;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto r = engine.call("scan_network", {{"subnet", "127.0.0"}, {"port", port}});
    scans.push_back(ms_since(start));
    check(r, "scan_network");
    if (r.value.size() != 254 || r.value[0]["port_open"] != true) {
      std::fprintf(stderr, "unexpected scan result\n");
      std::exit(1);
    }
    start = Clock::now();
    brimlet::read_name_table(std::chrono::seconds(2));
    names.push_back(ms_since(start));
  }
  auto s = stats(scans), n = stats(names);
  std::printf("network scan 127.0.0 (254 hosts, 1 open), %d rounds:\n", rounds);
  std::printf("  whole command     median %7.1f ms  max %7.1f ms\n", s.median, s.max);
  std::printf("  name-table read   median %7.1f ms  max %7.1f ms\n", n.median, n.max);
  std::printf("  scan less names   median %7.1f ms  (target: within 1000 ms)\n", s.median - n.median);
}

// The same 247 reads through libmodbus: the slave's and the pseudo-terminal's own cost.
double libmodbus_reads(const std::string& path) {
  modbus_t* ctx = modbus_new_rtu(path.c_str(), 115200, 'N', 8, 1);
  if (!ctx || modbus_connect(ctx) != 0) {
    std::fprintf(stderr, "libmodbus cannot open %s\n", path.c_str());
    std::exit(1);
  }
  modbus_set_response_timeout(ctx, 1, 0);
  auto start = Clock::now();
  int answered = 0;
  for (int unit = 1; unit <= 247; ++unit) {
    std::uint16_t value = 0;
    modbus_set_slave(ctx, unit);
    answered += modbus_read_registers(ctx, 0, 1, &value) == 1;
  }
  double took = ms_since(start);
  modbus_close(ctx);
  modbus_free(ctx);
  if (answered != 247) std::fprintf(stderr, "libmodbus: only %d of 247 answered\n", answered);
  return took;
}

void bus_scan(int rounds) {
  EngineHarness engine;
  auto path = engine.call("slave_start_rtu_virtual", {{"registerCount", 10}});
  check(path, "slave_start_rtu_virtual");
  std::vector<double> ours, reference;
  for (int i = 0; i < rounds; ++i) {
    reference.push_back(libmodbus_reads(path.value.get<std::string>()));
    check(engine.call("connect_rtu_virtual", {{"unitId", 1}}), "connect_rtu_virtual");
    auto start = Clock::now();
    auto r =
        engine.call("scan_bus", {{"registerAddress", 0}, {"registerArea", "holding"}, {"startId", 1}, {"endId", 247}});
    ours.push_back(ms_since(start));
    check(r, "scan_bus");
    if (r.value.size() != 247) {
      std::fprintf(stderr, "bus scan found %zu of 247\n", r.value.size());
      std::exit(1);
    }
    check(engine.call("disconnect"), "disconnect");
  }
  auto o = stats(ours), l = stats(reference);
  std::printf("bus scan of units 1..247 over the virtual serial port, all answering, %d rounds:\n", rounds);
  std::printf("  scan_bus          median %7.1f ms  max %7.1f ms  (target: within 2000 ms)\n", o.median, o.max);
  std::printf("  libmodbus reads   median %7.1f ms  max %7.1f ms  ratio %.2f\n", l.median, l.max, o.median / l.median);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = std::stoi(brimlet::bench::option(argc, argv, "--rounds", "5"));
  network_scan(rounds);
  bus_scan(rounds);
}
