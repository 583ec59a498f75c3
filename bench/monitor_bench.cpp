// The bus monitor's CPU on a saturated 115200-baud line, and what a pcapng capture adds.
//
// 1. The frame pipeline alone (split, pair, describe, JSON line) over 60 s of a saturated line,
//    with and without capture: CPU time against the 60 s the line takes.
// 2. The monitor itself reading a pseudo-terminal that a child process fills at 115200 baud's pace
//    for `--seconds` s: the process's CPU time (the writer's excluded) against the wall time.
// 3. The tap between two pseudo-terminal pairs forwarding 1 Mbit/s (100,000 bytes/s, requests one
//    way and answers the other) for `--seconds` s: the process's CPU share; a child feeds and drains
//    the far ends.
// 4. A slave's request cost with and without a pcapng capture, in the same run: the TCP server loop
//    with the capture hook the slave and `simulate` serve through, polled over loopback by one client
//    (read 10 holding registers, one request at a time); wall time and CPU per request.
//
// brimlet_monitor_bench [--seconds S] [--requests N]

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture/pcapng_writer.hpp"
#include "engine/capture/traffic_capture.hpp"
#include "engine/monitor/bus_monitor.hpp"
#include "modbus/client.hpp"
#include "modbus/crc.hpp"
#include "modbus/rtu_bus_pairing.hpp"
#include "modbus/rtu_bus_splitter.hpp"
#include "modbus/server_tcp.hpp"
#include "modbus/transport_tcp.hpp"

namespace {

using namespace brimlet;
using Bytes = std::vector<std::uint8_t>;
constexpr double kCharsPerSecond = 115200.0 / 11.0;  // 8 data bits, start, stop and parity (or 2 stop)

Bytes with_crc(Bytes frame) {
  auto crc = modbus::crc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

// A poll of 10 holding registers and its answer, over and over; a 3.5-character gap after each frame.
struct Poll {
  Bytes request = with_crc({1, 3, 0, 0, 0, 10});
  Bytes answer = [] {
    Bytes a{1, 3, 20};
    for (int i = 0; i < 20; ++i) a.push_back(static_cast<std::uint8_t>(i));
    return with_crc(a);
  }();
  double seconds() const { return (request.size() + answer.size() + 7) / kCharsPerSecond; }
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double pipeline(double line_seconds, PcapngWriter* capture) {
  Poll poll;
  std::size_t polls = static_cast<std::size_t>(line_seconds / poll.seconds());
  std::size_t lines = 0;
  std::string out;
  modbus::RtuBusPairing pairing(1'000'000, [&](modbus::BusFrame&& frame) {
    auto f = describe(std::move(frame));
    out = to_json_text(f);
    lines += out.size() > 0;
    if (capture) (void)capture->write_rtu(f.time_us, f.bytes, CaptureDirection::outbound);
  });
  modbus::RtuBusSplitter splitter([&](const modbus::SplitFrame& f) { pairing.add(f, modbus::BusSource::unknown); });
  double start = cpu_seconds();
  std::uint64_t now = 1'700'000'000'000'000;
  for (std::size_t i = 0; i < polls; ++i) {
    splitter.push(poll.request, now);
    splitter.push(poll.answer, now + 1000);
    now += 2000;
  }
  pairing.flush();
  double used = cpu_seconds() - start;
  if (lines != 2 * polls) std::fprintf(stderr, "lost frames: %zu of %zu\n", lines, 2 * polls);
  return used;
}

// A child that writes polls into the pty's master end at the line's pace.
pid_t start_line_writer(double seconds, int master) {
  pid_t child = fork();
  if (child != 0) return child;
  Poll poll;
  auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0;; ++i) {
    auto due = start + std::chrono::duration<double>(i * poll.seconds());
    if (due - start > std::chrono::duration<double>(seconds)) break;
    std::this_thread::sleep_until(due);
    (void)!write(master, poll.request.data(), poll.request.size());
    std::this_thread::sleep_until(due + std::chrono::duration<double>((poll.request.size() + 3.5) / kCharsPerSecond));
    (void)!write(master, poll.answer.data(), poll.answer.size());
  }
  _exit(0);
}

double cpu_of(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The monitor reads the other end of the pty the line writer fills.
double paced(double seconds, std::size_t& frames) {
  int master = -1, slave = -1;
  char path[128];
  if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return -1;
  pid_t child = start_line_writer(seconds, master);
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::atomic<std::size_t> heard{0};
  MonitorSettings settings{path, std::nullopt, LineSettings{115200, 8, 1, RtuParity::none}};
  auto monitor =
      BusMonitor::start(io.get_executor(), settings, [&](MonitorFrame&& f) { heard += to_json_text(f).size() > 0; });
  if (!monitor) return -1;
  std::thread loop([&io] { io.run(); });
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (*monitor)->stop();
  work.reset();
  loop.join();
  close(master);
  close(slave);
  frames = heard;
  return (cpu_of(after) - cpu_of(before)) / wall;
}

// socat copying between `left` and `right` (only from left to right when `one_way`), its CPU share over
// the run of `feed` (which returns the feeding child): what moving the same bytes costs a program that
// only copies them.
template <typename Feed>
double socat_share(const std::string& left, const std::string& right, bool one_way, Feed feed) {
  pid_t socat = fork();
  if (socat == 0) {
    execlp("socat", "socat", one_way ? "-u" : "-b8192", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // socat opens its ends
  pid_t feeder = feed();
  auto start = std::chrono::steady_clock::now();
  waitpid(feeder, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(socat, SIGTERM);
  int status = 0;
  rusage used{};
  wait4(socat, &status, 0, &used);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
  return cpu_of(used) / wall;
}

double paced_socat(double seconds) {
  int master = -1, slave = -1;
  char path[128];
  if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return -1;
  double share = socat_share(std::string("FILE:") + path + ",raw,echo=0", "OPEN:/dev/null", true,
                             [&] { return start_line_writer(seconds, master); });
  close(master);
  close(slave);
  return share;
}

// Two pty pairs: the forwarder holds one end of each; a child writes requests into the far end of the
// first and answers into the far end of the second at 1 Mbit/s together, and drains what is forwarded.
struct TapRun {
  double share = -1;       // CPU of the forwarder against the wall time
  std::size_t frames = 0;  // frames the tap described (socat describes none)
};

struct PtyPair {
  int far = -1, near = -1;
  char path[128] = {};
};

bool open_raw_pty(PtyPair& pair) {
  if (openpty(&pair.far, &pair.near, pair.path, nullptr, nullptr) != 0) return false;
  for (int fd : {pair.far, pair.near}) {
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
  }
  return true;
}

pid_t start_feeder(double seconds, const PtyPair& a, const PtyPair& b) {
  pid_t child = fork();
  if (child != 0) return child;
  Poll poll;
  fcntl(a.far, F_SETFL, O_NONBLOCK);
  fcntl(b.far, F_SETFL, O_NONBLOCK);
  constexpr double kBytesPerSecond = 100'000;
  const double per_poll = (poll.request.size() + poll.answer.size()) / kBytesPerSecond;
  std::vector<std::uint8_t> drain(4096);
  auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0;; i += 3) {
    auto due = start + std::chrono::duration<double>(i * per_poll);
    if (due - start > std::chrono::duration<double>(seconds)) break;
    std::this_thread::sleep_until(due);
    for (int k = 0; k < 3; ++k) {
      (void)!write(a.far, poll.request.data(), poll.request.size());
      (void)!write(b.far, poll.answer.data(), poll.answer.size());
    }
    while (read(a.far, drain.data(), drain.size()) > 0) {
    }
    while (read(b.far, drain.data(), drain.size()) > 0) {
    }
  }
  _exit(0);
}

TapRun tap_share(double seconds) {
  PtyPair a, b;
  if (!open_raw_pty(a) || !open_raw_pty(b)) return {};
  pid_t child = start_feeder(seconds, a, b);
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::atomic<std::size_t> heard{0};
  MonitorSettings settings{a.path, std::string(b.path), LineSettings{115200, 8, 1, RtuParity::none}};
  auto monitor =
      BusMonitor::start(io.get_executor(), settings, [&](MonitorFrame&& f) { heard += to_json_text(f).size() > 0; });
  if (!monitor) {
    std::fprintf(stderr, "tap: %s\n", monitor.error().c_str());
    return {};
  }
  std::thread loop([&io] { io.run(); });
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (*monitor)->stop();
  work.reset();
  loop.join();
  for (int fd : {a.far, a.near, b.far, b.near}) close(fd);
  return {(cpu_of(after) - cpu_of(before)) / wall, heard};
}

// The same traffic forwarded by socat, which only copies bytes: what forwarding alone costs here.
double tap_socat(double seconds) {
  PtyPair a, b;
  if (!open_raw_pty(a) || !open_raw_pty(b)) return -1;
  double share = socat_share(std::string("FILE:") + a.path + ",raw,echo=0", std::string("FILE:") + b.path + ",raw,echo=0",
                             false, [&] { return start_feeder(seconds, a, b); });
  for (int fd : {a.far, a.near, b.far, b.near}) close(fd);
  return share;
}

struct RequestCost {
  double wall_us;
  double cpu_us;
};

// `requests` reads of 10 holding registers from the server loop, one at a time, over loopback.
RequestCost request_cost(boost::asio::io_context& io, unsigned short port, int requests) {
  auto run = [&]() -> boost::asio::awaitable<RequestCost> {
    boost::asio::ip::tcp::socket socket(io);
    co_await socket.async_connect({boost::asio::ip::make_address("127.0.0.1"), port}, boost::asio::use_awaitable);
    auto client = modbus::Client::tcp(modbus::make_tcp_stream(std::move(socket)), 1);
    for (int i = 0; i < 200; ++i) (void)co_await client.read_holding_registers(0, 10);  // warm up
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
      auto read = co_await client.read_holding_registers(0, 10);
      if (!read.ok()) std::fprintf(stderr, "request failed\n");
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    co_return RequestCost{wall / requests * 1e6, (cpu_of(after) - cpu_of(before)) / requests * 1e6};
  };
  return boost::asio::co_spawn(io, run(), boost::asio::use_future).get();
}

// The server on a thread of its own, the client on another; the capture, when on, writes to a file.
void slave_capture_cost(int requests) {
  boost::asio::io_context server_io(1);
  boost::asio::ip::tcp::acceptor listener(server_io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = listener.local_endpoint().port();
  std::vector<std::uint16_t> registers(100, 7);
  modbus::ResponderFactory factory = [&registers] {
    return modbus::single_service(modbus::Service([&registers](const modbus::Request& request) -> modbus::ServiceReply {
      const auto* read = std::get_if<modbus::ReadRegisters>(&request);
      if (!read || read->address + read->quantity > registers.size())
        return modbus::ExceptionCode::illegal_data_address;
      modbus::ReadRegistersResponse response{read->function, {}};
      for (std::size_t i = 0; i < read->quantity; ++i) response.values.push_back(registers[read->address + i]);
      return modbus::Response{response};
    }));
  };
  boost::asio::co_spawn(server_io, modbus::serve_tcp(std::move(listener), factory, {}, capture_tcp_connections()),
                        boost::asio::detached);
  std::thread server([&server_io] { server_io.run(); });
  boost::asio::io_context client_io(1);
  auto client_work = boost::asio::make_work_guard(client_io);
  std::thread client([&client_io] { client_io.run(); });

  auto file = std::filesystem::temp_directory_path() / "brimlet-capture-bench.pcapng";
  RequestCost plain{}, captured{};
  // Alternate, so that a change in the machine's load falls on both alike.
  for (int round = 0; round < 3; ++round) {
    auto p = request_cost(client_io, port, requests);
    (void)start_capture(file);
    auto c = request_cost(client_io, port, requests);
    stop_capture();
    plain.wall_us += p.wall_us / 3;
    plain.cpu_us += p.cpu_us / 3;
    captured.wall_us += c.wall_us / 3;
    captured.cpu_us += c.cpu_us / 3;
  }
  auto size = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  std::printf(
      "slave request (read 10 registers over loopback), %d requests x 3 rounds: without capture %.1f us wall, "
      "%.1f us CPU; with capture %.1f us wall (+%.1f %%), %.1f us CPU (+%.1f %%); last capture file %ju bytes\n",
      requests, plain.wall_us, plain.cpu_us, captured.wall_us, (captured.wall_us / plain.wall_us - 1) * 100,
      captured.cpu_us, (captured.cpu_us / plain.cpu_us - 1) * 100, static_cast<std::uintmax_t>(size));
  server_io.stop();
  client_work.reset();
  client_io.stop();
  server.join();
  client.join();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  int requests = 20000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--requests") == 0) requests = std::atoi(argv[i + 1]);

  constexpr double kLine = 60;
  double plain = pipeline(kLine, nullptr);
  auto file = std::filesystem::temp_directory_path() / "brimlet-monitor-bench.pcapng";
  double captured = 0;
  {
    auto writer = PcapngWriter::create(file);
    captured = pipeline(kLine, writer->get());
  }
  std::filesystem::remove(file);
  std::printf(
      "pipeline, 60 s of a saturated 115200 line: %.1f ms CPU (%.3f %% of a core), with capture %.1f ms (+%.0f %%)\n",
      plain * 1000, plain / kLine * 100, captured * 1000, (captured / plain - 1) * 100);

  std::size_t frames = 0;
  double share = paced(seconds, frames);
  double socat_reading = paced_socat(seconds);
  std::printf(
      "monitor reading a pty at 115200 baud's pace for %.0f s: %.2f %% of a core, %zu frames; socat reading the "
      "same into /dev/null: %.2f %% of a core\n",
      seconds, share * 100, frames, socat_reading * 100);

  auto tap = tap_share(seconds);
  double socat = tap_socat(seconds);
  std::printf(
      "tap forwarding 1 Mbit/s between two ptys for %.0f s: %.2f %% of a core, %zu frames; socat forwarding the "
      "same: %.2f %% of a core\n",
      seconds, tap.share * 100, tap.frames, socat * 100);

  slave_capture_cost(requests);
  return 0;
}
