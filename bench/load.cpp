// Load generator: k masters on one thread, each reading q holding registers at 0 back to back, for a
// fixed time; reports requests per second and round-trip percentiles.
//
//   brimlet_load [--slave own|libmodbus|engine] [--port P] [--masters K] [--registers Q] [--seconds S]
//                [--slave-threads N]   (threads running our slave's io_context, as in the engine's pool)
//                [--slave-cpu C]       (the slave program on CPU C alone; `taskset -c 0 brimlet_load
//                                       --slave-cpu 1` gives each end a CPU of its own)
//                [--stall 1]           (one more master sends half a request and stalls, again whenever
//                                       the slave drops it)
//                [--interface N]       (engine: N interfaces attached, each reading every event)
//                [--interface-stalled N]  (engine: N interfaces attached that never read)
//
// Without --port the slave is started here and inherits the CPU affinity of this process; "engine" is
// `brimlet --headless` with a slave started through its HTTP API.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "bench_support.hpp"
#include "interface_client.hpp"
#include "modbus/client.hpp"
#include "modbus/transport_tcp.hpp"

namespace {

using namespace brimlet;

boost::asio::awaitable<void> master(modbus::Client& client, std::uint16_t quantity, std::int64_t warm_until,
                                    std::int64_t end, std::vector<std::int64_t>& samples, std::size_t& failures,
                                    std::size_t& issued) {
  for (;;) {
    auto start = bench::now_ns();
    if (start >= end) co_return;
    auto words = co_await client.read_holding_registers(0, quantity);
    ++issued;
    if (!words.ok()) ++failures;
    if (start >= warm_until) samples.push_back(bench::now_ns() - start);
  }
}

// Half of a read request (inside the MBAP header), then silence; a new connection whenever the slave
// drops this one. Counts the drops.
boost::asio::awaitable<void> staller(unsigned short port, std::int64_t end, std::size_t& drops) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto executor = co_await boost::asio::this_coro::executor;
  static const std::uint8_t half[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06};
  while (bench::now_ns() < end) {
    boost::asio::ip::tcp::socket socket(executor);
    co_await socket.async_connect({boost::asio::ip::address_v4::loopback(), port}, boost::asio::use_awaitable);
    co_await boost::asio::async_write(socket, boost::asio::buffer(half), boost::asio::use_awaitable);
    boost::asio::steady_timer until_end(executor, std::chrono::nanoseconds(end - bench::now_ns()));
    std::uint8_t byte;
    auto outcome = co_await (
        socket.async_read_some(boost::asio::buffer(&byte, 1), boost::asio::as_tuple(boost::asio::use_awaitable)) ||
        until_end.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    if (outcome.index() == 0) ++drops;
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto slave_kind = bench::option(argc, argv, "--slave", "own");
  int port = std::stoi(bench::option(argc, argv, "--port", "0"));
  int masters = std::stoi(bench::option(argc, argv, "--masters", "4"));
  auto quantity = static_cast<std::uint16_t>(std::stoi(bench::option(argc, argv, "--registers", "10")));
  double seconds = std::stod(bench::option(argc, argv, "--seconds", "3"));
  int slave_threads = std::stoi(bench::option(argc, argv, "--slave-threads", "1"));
  bool stall = bench::option(argc, argv, "--stall", "0") != "0";
  int interfaces = std::stoi(bench::option(argc, argv, "--interface", "0"));
  int stalled_interfaces = std::stoi(bench::option(argc, argv, "--interface-stalled", "0"));
  bench::pin_slaves_to_cpu(std::stoi(bench::option(argc, argv, "--slave-cpu", "-1")));
  std::optional<bench::SlaveProcess> slave;
  if (port == 0) {
    slave.emplace(slave_kind, slave_threads);
    port = slave->port();
  }
  std::optional<bench::InterfaceClients> attached;
  if (interfaces + stalled_interfaces > 0) {
    if (!slave || slave->http_port() == 0) {
      std::fprintf(stderr, "--interface needs --slave engine started here\n");
      return 2;
    }
    attached.emplace(slave->http_port(), interfaces, stalled_interfaces);
  }

  boost::asio::io_context io(1);
  std::vector<modbus::Client> clients;
  for (int i = 0; i < masters; ++i) {
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    clients.push_back(modbus::Client::tcp(modbus::make_tcp_stream(std::move(socket)), 1));
  }
  // Half a second of warm-up is run but not counted.
  auto warm_until = bench::now_ns() + 500'000'000;
  const double slave_cpu_at_start = slave ? bench::cpu_seconds(slave->pid()) : 0;
  const double own_cpu_at_start = bench::cpu_seconds(::getpid());
  auto end = warm_until + static_cast<std::int64_t>(seconds * 1e9);
  std::vector<std::vector<std::int64_t>> samples(static_cast<std::size_t>(masters));
  std::size_t failures = 0;
  std::size_t issued = 0;
  int running = masters;
  for (int i = 0; i < masters; ++i) {
    samples[static_cast<std::size_t>(i)].reserve(4'000'000);
    boost::asio::co_spawn(io,
                          master(clients[static_cast<std::size_t>(i)], quantity, warm_until, end,
                                 samples[static_cast<std::size_t>(i)], failures, issued),
                          [&](std::exception_ptr e) {
                            if (e) std::fprintf(stderr, "a master failed\n");
                            --running;
                          });
  }
  std::size_t drops = 0;
  if (stall) {
    ++running;
    boost::asio::co_spawn(io, staller(static_cast<unsigned short>(port), end, drops), [&](std::exception_ptr e) {
      if (e) std::fprintf(stderr, "the staller failed\n");
      --running;
    });
  }
  while (running > 0) io.run_one();

  std::vector<std::int64_t> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  auto summary = bench::summarise(all);
  auto threads = slave_kind == "own" && slave_threads > 1 ? " on " + std::to_string(slave_threads) + " threads" : "";
  std::string with;
  if (attached) {
    with = ", " + std::to_string(interfaces) + " interface(s) reading";
    if (stalled_interfaces > 0) with += ", " + std::to_string(stalled_interfaces) + " never reading";
  }
  std::printf("slave %s%s, %d masters%s, reads of %u registers, %.1f s%s\n", slave ? slave_kind.c_str() : "(given)",
              threads.c_str(), masters, stall ? " + 1 stalling half a frame" : "", quantity, seconds, with.c_str());
  std::printf("%.0f req/s  p50 %.2f us  p99 %.2f us  failures %zu", static_cast<double>(summary.count) / seconds,
              summary.median_us, summary.p99_us, failures);
  if (stall) std::printf("  stalled connections dropped by the slave %zu", drops);
  if (slave) {
    // CPU per request over the whole run, warm-up included.
    const double cpu = bench::cpu_seconds(slave->pid()) - slave_cpu_at_start;
    const double own = bench::cpu_seconds(::getpid()) - own_cpu_at_start;
    const double per_request = issued ? 1e6 / static_cast<double>(issued) : 0.0;
    std::printf("  slave VmRSS %ld kB peak %ld kB, CPU %.2f us/request (masters and interfaces %.2f)",
                bench::resident_kb(slave->pid()), bench::resident_kb(slave->pid(), "VmHWM:"), cpu * per_request,
                own * per_request);
  }
  if (attached && interfaces > 0) {
    // Every request the masters made is one slave-log line, delivered or counted as dropped.
    attached->wait_for(issued, 5.0);
    std::printf("  interfaces: %llu slave-log events of %zu requests each, %llu dropped",
                static_cast<unsigned long long>(attached->slave_log_events() / static_cast<unsigned>(interfaces)),
                issued, static_cast<unsigned long long>(attached->dropped_events()));
  }
  std::printf("\n");
}
