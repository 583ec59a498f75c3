// The bus monitor's CPU on a saturated 115200-baud line, and what a pcapng capture adds.
//
// 1. The frame pipeline alone (split, pair, describe, JSON line) over 60 s of a saturated line,
//    with and without capture: CPU time against the 60 s the line takes.
// 2. The monitor itself reading a pseudo-terminal that a child process fills at 115200 baud's pace
//    for `--seconds` s: the process's CPU time (the writer's excluded) against the wall time.
//
// brimlet_monitor_bench [--seconds S]

#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/capture/pcapng_writer.hpp"
#include "engine/monitor/bus_monitor.hpp"
#include "modbus/crc.hpp"
#include "modbus/rtu_bus_pairing.hpp"
#include "modbus/rtu_bus_splitter.hpp"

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

// A child writes polls into the pty's master end at the line's pace; the monitor reads the other end.
double paced(double seconds, std::size_t& frames) {
  int master = -1, slave = -1;
  char path[128];
  if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    Poll poll;
    Bytes both = poll.request;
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
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::atomic<std::size_t> heard{0};
  MonitorSettings settings{path, std::nullopt, LineSettings{115200, 8, 1, RtuParity::none}};
  auto monitor = BusMonitor::start(io.get_executor(), settings, [&](MonitorFrame&& f) {
    heard += to_json_text(f).size() > 0;
  });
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
  auto cpu = [](const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  frames = heard;
  return (cpu(after) - cpu(before)) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);

  constexpr double kLine = 60;
  double plain = pipeline(kLine, nullptr);
  auto file = std::filesystem::temp_directory_path() / "brimlet-monitor-bench.pcapng";
  double captured = 0;
  {
    auto writer = PcapngWriter::create(file);
    captured = pipeline(kLine, writer->get());
  }
  std::filesystem::remove(file);
  std::printf("pipeline, 60 s of a saturated 115200 line: %.1f ms CPU (%.3f %% of a core), with capture %.1f ms (+%.0f %%)\n",
              plain * 1000, plain / kLine * 100, captured * 1000, (captured / plain - 1) * 100);

  std::size_t frames = 0;
  double share = paced(seconds, frames);
  std::printf("monitor reading a pty at 115200 baud's pace for %.0f s: %.2f %% of a core, %zu frames\n", seconds,
              share * 100, frames);
  return 0;
}
