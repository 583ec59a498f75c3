#include "app/monitor/monitor_command.hpp"

#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <mutex>
#include <variant>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/capture/pcapng_writer.hpp"
#include "engine/core/dev_log.hpp"
#include "engine/core/size_duration_text.hpp"
#include "engine/monitor/bus_monitor.hpp"
#include "engine/monitor/line_detect.hpp"
#include "engine/monitor/monitor_summary.hpp"

namespace brimlet {

namespace {

constexpr const char* kFooter = R"(
Listen:  brimlet monitor /dev/ttyUSB0 --baud 19200 --parity even        (read only: never transmits)
Tap:     brimlet monitor /dev/pts/3 --tap /dev/pts/5                     (forwards both ways, "A" and "B")
Capture: brimlet monitor /dev/ttyUSB0 --pcapng bus.pcapng [--pcapng-rotate 10MB]   (tshark -r bus.pcapng)

Prints one line per frame (--json: one JSON object per line) until SIGINT or SIGTERM, then a
summary per unit on standard error.)";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "brimlet monitor: %s (see --help)\n", message.c_str());
  return 2;
}

struct Options {
  MonitorSettings settings;
  bool json = false;
  std::string pcapng;
  std::uint64_t rotate_bytes = 0;
  bool verbose = false;
  bool detect = false;
};

std::variant<Options, int> parse(int argc, char** argv) {
  Options options;
  std::string parity = "none", rotate, tap;
  unsigned response_ms = 1000;
  CLI::App cli("Listens to a Modbus RTU line and shows every frame on it, or taps the line between two ports.",
               "brimlet monitor");
  cli.footer(kFooter);
  cli.add_option("PORT", options.settings.port, "The serial port (or pseudo-terminal) to listen to")->required();
  std::string baud = "9600";
  cli.add_option("--baud", baud, "Serial speed, or auto: find speed and parity from the frames heard")
      ->capture_default_str();
  auto* parity_opt = cli.add_option("--parity", parity, "Serial parity")->check(CLI::IsMember({"none", "even", "odd"}))->capture_default_str();
  cli.add_option("--data-bits", options.settings.line.data_bits, "Serial data bits")
      ->check(CLI::Range(5, 8))
      ->capture_default_str();
  cli.add_option("--stop-bits", options.settings.line.stop_bits, "Serial stop bits")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();
  auto* tap_opt = cli.add_option("--tap", tap, "Forward bytes between PORT (side A) and this port (side B)");
  cli.add_flag("--json", options.json, "One JSON object per frame");
  cli.add_option("--pcapng", options.pcapng, "Also write every frame to this capture file (Wireshark, tshark)");
  auto* rotate_opt = cli.add_option("--pcapng-rotate", rotate, "Start a new capture file at this size (10MB)");
  cli.add_option("--response-ms", response_ms, "How long a request waits for its answer")
      ->check(CLI::Range(1, 60000))
      ->capture_default_str();
  cli.add_flag("--verbose", options.verbose, "Write the developer log to standard error");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  if (baud == "auto") {
    if (*tap_opt) return usage_error("--baud auto only listens; a tap needs the line's settings");
    if (*parity_opt) return usage_error("--baud auto finds the parity too; leave out --parity");
    options.detect = true;
  } else {
    try {
      std::size_t used = 0;
      auto value = std::stoul(baud, &used);
      if (used != baud.size() || value == 0 || value > 4'000'000) throw std::invalid_argument(baud);
      options.settings.line.baud_rate = static_cast<std::uint32_t>(value);
    } catch (const std::exception&) {
      return usage_error("--baud: \"" + baud + "\" is neither a speed nor auto");
    }
  }
  options.settings.line.parity = parity == "even" ? RtuParity::even : parity == "odd" ? RtuParity::odd : RtuParity::none;
  options.settings.response_limit = std::chrono::milliseconds(response_ms);
  if (*tap_opt) options.settings.tap = tap;
  if (*rotate_opt) {
    if (options.pcapng.empty()) return usage_error("--pcapng-rotate needs --pcapng");
    auto size = parse_size(rotate);
    if (!size) return usage_error("--pcapng-rotate: " + size.error());
    options.rotate_bytes = *size;
  }
  return options;
}

CaptureDirection direction_of(const MonitorFrame& frame) {
  if (frame.kind == "request") return CaptureDirection::outbound;
  if (frame.kind == "noise") return CaptureDirection::unknown;
  return CaptureDirection::inbound;
}

}  // namespace

int run_monitor(int argc, char** argv) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto parsed = parse(argc, argv);
  if (auto* code = std::get_if<int>(&parsed)) return *code;
  auto& options = std::get<Options>(parsed);
  set_dev_log_enabled(options.verbose);

  std::unique_ptr<PcapngWriter> capture;
  if (!options.pcapng.empty()) {
    auto created = PcapngWriter::create(options.pcapng, options.rotate_bytes);
    if (!created) {
      std::fprintf(stderr, "brimlet monitor: %s\n", created.error().c_str());
      return 1;
    }
    capture = std::move(*created);
  }
  for (const auto& port : {std::optional(options.settings.port), options.settings.tap})
    if (port)
      if (auto warning = latency_warning(*port)) std::fprintf(stderr, "brimlet monitor: %s: %s\n", port->c_str(), warning->c_str());

  if (options.detect) {
    std::fprintf(stderr, "brimlet monitor: listening for the line's speed and parity...\n");
    auto found = detect_line_passively(options.settings.port, std::chrono::milliseconds(1500));
    if (!found) {
      std::fprintf(stderr, "brimlet monitor: %s\n", found.error().c_str());
      return 1;
    }
    options.settings.line = *found;
    std::fprintf(stderr, "brimlet monitor: %u baud, parity %s\n", found->baud_rate, std::string(to_name(found->parity)).c_str());
  }

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  MonitorSummary summary;
  std::string end_reason;
  std::mutex ended_mutex;
  bool ended = false;
  auto on_frame = [&](MonitorFrame&& frame) {
    auto line = options.json ? to_json_text(frame) : to_line(frame);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    summary.add(frame);
    if (capture) {
      if (auto written = capture->write_rtu(frame.time_us, frame.bytes, direction_of(frame)); !written) {
        std::fprintf(stderr, "brimlet monitor: capture stopped: %s\n", written.error().c_str());
        capture.reset();
      }
    }
  };
  auto on_end = [&](const std::string& reason) {
    std::lock_guard lock(ended_mutex);
    ended = true;
    end_reason = reason;
    work.reset();
  };
  auto started = BusMonitor::start(io.get_executor(), options.settings, on_frame, on_end);
  if (!started) {
    std::fprintf(stderr, "brimlet monitor: %s\n", started.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "brimlet monitor: listening on %s%s\n", options.settings.port.c_str(),
               options.settings.tap ? (" and " + *options.settings.tap).c_str() : "");
  std::thread loop([&io] { io.run(); });

  // The line may fail by itself (a pseudo-terminal's other end closed); otherwise a signal ends it.
  for (;;) {
    timespec wait{0, 200'000'000};
    if (sigtimedwait(&stop_signals, nullptr, &wait) >= 0) break;
    std::lock_guard lock(ended_mutex);
    if (ended) break;
  }
  (*started)->stop();
  loop.join();
  std::fputs(summary.table().c_str(), stderr);
  bool failed = end_reason != "stopped" && !end_reason.empty();
  if (failed) std::fprintf(stderr, "brimlet monitor: %s\n", end_reason.c_str());
  return failed ? 1 : 0;
}

}  // namespace brimlet
