// RTU round trips over a pseudo-terminal pair: one read of 10 holding registers through our client,
// against the engine's virtual slave (`brimlet --headless`, slave_start_rtu_virtual through the HTTP
// API) and against the libmodbus RTU slave (tests/peers) on an openpty pair, in alternating rounds.
//
//   brimlet_rtu_probe [--reads N]
//
// Both slaves inherit this process's CPU affinity (`taskset -c 0 brimlet_rtu_probe` pins everything).

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstdio>
#include <stdexcept>

#include "bench_support.hpp"
#include "modbus/client.hpp"
#include "modbus/transport_serial.hpp"

namespace {

using namespace brimlet;

constexpr int kRounds = 10;
constexpr int kWarmup = 200;

void make_raw(int fd) {
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
}

// The libmodbus RTU slave on the terminal end of a fresh openpty pair; the client gets the other end.
class LibmodbusRtuSlave {
 public:
  LibmodbusRtuSlave() {
    int terminal = -1;
    char name[128];
    if (::openpty(&controlling_, &terminal, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    make_raw(terminal);
    // The peer gets the terminal's name, not our end.
    ::fcntl(controlling_, F_SETFD, FD_CLOEXEC);
    int out = -1;
    pid_ = bench::spawn({BRIMLET_LIBMODBUS_PEER, "rtu-server", name}, out);
    const std::string line = bench::read_line(out);
    ::close(out);
    // The peer has opened its end; ours no longer needs to hold the terminal open.
    ::close(terminal);
    if (line != "ready") throw std::runtime_error("libmodbus peer did not start: " + line);
  }
  ~LibmodbusRtuSlave() { bench::stop(pid_); }
  int client_end() const { return controlling_; }

 private:
  int controlling_ = -1;
  pid_t pid_ = -1;
};

boost::asio::awaitable<void> reads(modbus::Client& client, int count, std::vector<std::int64_t>* samples) {
  for (int i = 0; i < count; ++i) {
    auto start = bench::now_ns();
    auto words = co_await client.read_holding_registers(0, 10);
    if (!words.ok() || words.value().size() != 10) throw std::runtime_error("read failed");
    if (samples) samples->push_back(bench::now_ns() - start);
  }
}

void run(boost::asio::io_context& io, modbus::Client& client, int count, std::vector<std::int64_t>* samples) {
  bool done = false;
  std::exception_ptr error;
  boost::asio::co_spawn(io, reads(client, count, samples), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  io.restart();
  while (!done) io.run_one();
  if (error) std::rethrow_exception(error);
}

modbus::Client client_on(boost::asio::io_context& io, int fd) {
  return modbus::Client::rtu(modbus::make_descriptor_stream(boost::asio::posix::stream_descriptor(io, fd)), 1, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int count = std::stoi(bench::option(argc, argv, "--reads", "20000"));
  boost::asio::io_context io(1);

  bench::EngineProcess engine;
  auto started = engine.call("slave_start_rtu_virtual", R"({"registerCount": 100})");
  // {"ok":"/dev/pts/N"}
  auto path = started.substr(started.find("/dev/"));
  path = path.substr(0, path.find('"'));
  int engine_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (engine_fd < 0) throw std::runtime_error("cannot open " + path);
  make_raw(engine_fd);
  auto ours = client_on(io, engine_fd);

  LibmodbusRtuSlave peer;
  auto theirs = client_on(io, ::dup(peer.client_end()));

  run(io, ours, kWarmup, nullptr);
  run(io, theirs, kWarmup, nullptr);
  std::vector<std::int64_t> a, b;
  for (int round = 0; round < kRounds; ++round) {
    run(io, ours, count / kRounds, &a);
    run(io, theirs, count / kRounds, &b);
  }
  auto x = bench::summarise(a);
  auto y = bench::summarise(b);
  std::printf("%zu RTU reads of 10 holding registers over a pseudo-terminal pair, our client\n", x.count);
  std::printf("%-22s %10s %10s\n", "slave", "median us", "p99 us");
  std::printf("%-22s %10.2f %10.2f\n", "brimlet (virtual port)", x.median_us, x.p99_us);
  std::printf("%-22s %10.2f %10.2f\n", "libmodbus", y.median_us, y.p99_us);
  std::printf("median ratio brimlet/libmodbus: %.3f\n", x.median_us / y.median_us);
}
