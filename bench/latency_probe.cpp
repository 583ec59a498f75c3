// Round trips of one read of 10 holding registers through our client and through libmodbus's, against
// the same slave in one run, in alternating rounds.
//
//   brimlet_latency_probe [--reads N] [--slave libmodbus|own] [--port P]
//
// Without --port the slave program is started here (and inherits this process's CPU affinity, so
// `taskset -c 0 brimlet_latency_probe` pins both ends).

#include <modbus.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <optional>

#include "bench_support.hpp"
#include "modbus/client.hpp"
#include "modbus/transport_tcp.hpp"

namespace {

using namespace brimlet;

constexpr int kRounds = 10;
constexpr int kWarmup = 1000;

boost::asio::awaitable<void> our_reads(modbus::Client& client, int count, std::vector<std::int64_t>* samples) {
  for (int i = 0; i < count; ++i) {
    auto start = bench::now_ns();
    auto words = co_await client.read_holding_registers(0, 10);
    if (!words.ok() || words.value().size() != 10) throw std::runtime_error("read failed");
    if (samples) samples->push_back(bench::now_ns() - start);
  }
}

void run_ours(boost::asio::io_context& io, modbus::Client& client, int count, std::vector<std::int64_t>* samples) {
  bool done = false;
  std::exception_ptr error;
  boost::asio::co_spawn(io, our_reads(client, count, samples), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  io.restart();
  while (!done) io.run_one();
  if (error) std::rethrow_exception(error);
}

void run_libmodbus(modbus_t* ctx, int count, std::vector<std::int64_t>* samples) {
  std::uint16_t words[10];
  for (int i = 0; i < count; ++i) {
    auto start = bench::now_ns();
    if (modbus_read_registers(ctx, 0, 10, words) != 10) throw std::runtime_error("libmodbus read failed");
    if (samples) samples->push_back(bench::now_ns() - start);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int reads = std::stoi(bench::option(argc, argv, "--reads", "20000"));
  auto slave_kind = bench::option(argc, argv, "--slave", "libmodbus");
  int port = std::stoi(bench::option(argc, argv, "--port", "0"));
  std::optional<bench::SlaveProcess> slave;
  if (port == 0) {
    slave.emplace(slave_kind);
    port = slave->port();
  }

  boost::asio::io_context io(1);
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
  auto client = modbus::Client::tcp(modbus::make_tcp_stream(std::move(socket)), 1);
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  if (modbus_connect(ctx) != 0) {
    std::fprintf(stderr, "libmodbus cannot connect\n");
    return 1;
  }

  run_ours(io, client, kWarmup, nullptr);
  run_libmodbus(ctx, kWarmup, nullptr);
  std::vector<std::int64_t> ours, theirs;
  ours.reserve(static_cast<std::size_t>(reads));
  theirs.reserve(static_cast<std::size_t>(reads));
  for (int round = 0; round < kRounds; ++round) {
    run_ours(io, client, reads / kRounds, &ours);
    run_libmodbus(ctx, reads / kRounds, &theirs);
  }
  auto a = bench::summarise(ours);
  auto b = bench::summarise(theirs);
  std::printf("%zu reads of 10 holding registers each, slave %s on 127.0.0.1:%d\n", a.count,
              slave ? slave_kind.c_str() : "(given)", port);
  std::printf("%-10s %10s %10s\n", "client", "median us", "p99 us");
  std::printf("%-10s %10.2f %10.2f\n", "brimlet", a.median_us, a.p99_us);
  std::printf("%-10s %10.2f %10.2f\n", "libmodbus", b.median_us, b.p99_us);
  std::printf("median ratio brimlet/libmodbus: %.3f\n", a.median_us / b.median_us);
  modbus_close(ctx);
  modbus_free(ctx);
}
