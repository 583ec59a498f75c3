#include "app/poll/poll_command.hpp"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "engine/core/json_read.hpp"
#include "engine/core/size_duration_text.hpp"
#include "engine/fleet/template_source.hpp"
#include "engine/logger/device_poller.hpp"
#include "engine/logger/rotating_log.hpp"

namespace brimlet {
namespace {

constexpr const char* kFooter = R"(
One device:  brimlet poll --tcp 127.0.0.1:5020 --unit 1 --template pm5560 --every 1s
             brimlet poll --rtu /dev/ttyUSB0 --baud 19200 --parity even --read holding:0:10:uint16
From a file: brimlet poll plant.json        (a saved profile, or a workspace {"devices": [profile, ...]})
Recording:   brimlet poll plant.json --log-dir logs --rotate 1h --keep 48

Output: a table on a terminal, CSV on a pipe (--format csv|jsonl|table). Exits with 0 when every read
answered, 1 when some failed, 2 for a bad command line; SIGINT or SIGTERM end it after the current row.)";

enum class Output { table, csv, jsonl };

struct Options {
  std::vector<PollTarget> targets;
  std::uint64_t count = 0;
  Output output = Output::table;
  std::string log_dir;
  Rotation rotation;
  unsigned keep = 0;
};

int usage_error(const std::string& message) {
  std::fprintf(stderr, "brimlet poll: %s (see --help)\n", message.c_str());
  return 2;
}

// "holding:3000:10:float32" (type optional: uint16) as a read block.
Result<nlohmann::json> read_block_of(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  auto number = [](const std::string& digits) -> std::optional<unsigned long> {
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoul(digits);
  };
  const auto address = parts.size() >= 3 ? number(parts[1]) : std::nullopt;
  const auto count = parts.size() >= 3 ? number(parts[2]) : std::nullopt;
  if (parts.size() < 3 || parts.size() > 4 || !address || !count)
    return fail("--read: \"" + text + "\" is not AREA:ADDRESS:COUNT[:TYPE] (for example holding:3000:10:float32)");
  static const std::set<std::string> kAreas{"holding", "input", "coil", "discrete"};
  if (!kAreas.count(parts[0])) return fail("--read: unknown area \"" + parts[0] + "\" (holding, input, coil, discrete)");
  return nlohmann::json{{"name", parts[0]},
                        {"address", *address},
                        {"quantity", *count},
                        {"area", parts[0]},
                        {"type", parts.size() == 4 ? parts[3] : "uint16"}};
}

std::variant<Options, int> parse(int argc, char** argv) {
  Options options;
  std::string file, tcp, rtu, parity = "none", every, templ, format, rotate, timeout = "1s", word_order = "big", name;
  std::vector<std::string> reads;
  unsigned unit = 1, baud = 9600, data_bits = 8, stop_bits = 1;
  CLI::App cli("Polls Modbus devices and prints or records every poll.", "brimlet poll");
  cli.footer(kFooter);
  cli.add_option("FILE", file, "A saved connection profile or a workspace file");
  auto* tcp_opt = cli.add_option("--tcp", tcp, "A TCP device: HOST:PORT (port 502 when left out)");
  auto* rtu_opt = cli.add_option("--rtu", rtu, "A serial RTU device: its port");
  cli.add_option("--baud", baud, "Serial speed")->check(CLI::Range(1, 4'000'000))->capture_default_str();
  cli.add_option("--parity", parity, "Serial parity")->check(CLI::IsMember({"none", "even", "odd"}))->capture_default_str();
  cli.add_option("--data-bits", data_bits, "Serial data bits")->check(CLI::Range(7, 8))->capture_default_str();
  cli.add_option("--stop-bits", stop_bits, "Serial stop bits")->check(CLI::Range(1, 2))->capture_default_str();
  cli.add_option("--unit", unit, "Unit id")->check(CLI::Range(0, 255))->capture_default_str();
  cli.add_option("--name", name, "The device's name in the output and the files");
  cli.add_option("--template", templ, "Read a template's register map: a built-in id or a template file");
  cli.add_option("--read", reads, "Read AREA:ADDRESS:COUNT[:TYPE], for example input:0:4:float32 (repeatable)");
  cli.add_option("--word-order", word_order, "Word order of 32- and 64-bit values")
      ->check(CLI::IsMember({"big", "little", "swapped", "reversed"}))
      ->capture_default_str();
  auto* every_opt = cli.add_option("--every", every, "Time between polls (500ms, 2s, 1m); default 1s or the file's");
  cli.add_option("--timeout", timeout, "Each request's time limit")->capture_default_str();
  cli.add_option("--count", options.count, "Stop after this many polls of each device (0: until stopped)");
  auto* format_opt = cli.add_option("--format", format, "table, csv or jsonl")->check(CLI::IsMember({"table", "csv", "jsonl"}));
  cli.add_option("--log-dir", options.log_dir, "Record each device in files of its own in this folder");
  auto* rotate_opt = cli.add_option("--rotate", rotate, "A new file after a duration (1h, 1d, 2s) or a size (10MB)");
  cli.add_option("--keep", options.keep, "Keep at most this many files per device (0: all)");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  const int sources = (!file.empty()) + (tcp_opt->count() > 0) + (rtu_opt->count() > 0);
  if (sources != 1) return usage_error("give one of FILE, --tcp or --rtu");
  const auto timeout_ms = parse_duration(timeout);
  if (!timeout_ms) return usage_error("--timeout: " + timeout_ms.error());

  if (!file.empty()) {
    if (!templ.empty() || !reads.empty()) return usage_error("a file brings its own read blocks: leave out --template and --read");
    auto targets = read_poll_file(file);
    if (!targets) return usage_error(targets.error());
    options.targets = std::move(*targets);
  } else {
    PollTarget target;
    if (*tcp_opt) {
      const auto colon = tcp.rfind(':');
      const bool bracketed = !tcp.empty() && tcp[0] == '[';
      std::string port = "502";
      target.host = tcp;
      if (colon != std::string::npos && (!bracketed || tcp[colon - 1] == ']')) {
        target.host = tcp.substr(0, colon);
        port = tcp.substr(colon + 1);
      }
      if (bracketed) target.host = target.host.substr(1, target.host.size() - 2);
      if (target.host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(port) == 0 || std::stoul(port) > 65535)
        return usage_error("--tcp: \"" + tcp + "\" is not HOST:PORT");
      target.port = static_cast<std::uint16_t>(std::stoul(port));
    } else {
      target.serial = true;
      target.line.port_name = rtu;
      target.line.baud_rate = baud;
      target.line.data_bits = static_cast<std::uint8_t>(data_bits);
      target.line.stop_bits = static_cast<std::uint8_t>(stop_bits);
      target.line.parity = parity == "even" ? RtuParity::even : parity == "odd" ? RtuParity::odd : RtuParity::none;
    }
    target.name = !name.empty() ? name : *tcp_opt ? tcp : rtu;
    target.unit = static_cast<std::uint8_t>(unit);
    target.endianness = json_read::read<Endianness>(word_order);
    if (templ.empty() && reads.empty()) return usage_error("say what to read: --template or --read");
    if (!templ.empty()) {
      auto profile = load_template(templ, std::filesystem::current_path());
      if (!profile) return usage_error("--template: " + profile.error());
      add_template(*profile, target);
    }
    auto blocks = nlohmann::json::array();
    for (const auto& read : reads) {
      auto block = read_block_of(read);
      if (!block) return usage_error(block.error());
      blocks.push_back(*block);
    }
    if (!blocks.empty())
      if (auto added = add_blocks(blocks, target); !added) return usage_error("--read: " + added.error());
    options.targets.push_back(std::move(target));
  }

  std::set<std::string> names;
  for (auto& target : options.targets) {
    target.requests.timeout_ms = static_cast<std::uint64_t>(timeout_ms->count());
    if (!names.insert(target.name).second) return usage_error("two devices are named \"" + target.name + "\"");
  }
  if (*every_opt) {
    auto period = parse_duration(every);
    if (!period) return usage_error("--every: " + period.error());
    for (auto& target : options.targets) target.every = *period;
  }
  for (const auto& target : options.targets)
    if (target.every.count() < 10) return usage_error("\"" + target.name + "\": polls must be at least 10 ms apart");

  if (*format_opt) {
    options.output = format == "csv" ? Output::csv : format == "jsonl" ? Output::jsonl : Output::table;
  } else {
    options.output = !options.log_dir.empty() || !::isatty(STDOUT_FILENO) ? Output::csv : Output::table;
  }
  if (*rotate_opt) {
    if (options.log_dir.empty()) return usage_error("--rotate needs --log-dir");
    auto rotation = parse_rotation(rotate);
    if (!rotation) return usage_error("--rotate: " + rotation.error());
    options.rotation = *rotation;
  }
  if (options.keep && options.log_dir.empty()) return usage_error("--keep needs --log-dir");
  if (!options.log_dir.empty() && options.output == Output::table) return usage_error("--log-dir writes csv or jsonl, not a table");
  if (options.log_dir.empty() && options.output == Output::csv && options.targets.size() > 1)
    return usage_error("CSV of several devices needs --log-dir (a file per device), or --format jsonl");
  return options;
}

std::string table_line(const PollTarget& target, const LogRow& row) {
  std::string line = iso8601_local(row.time).substr(11, 12) + "  " + target.name;
  for (std::size_t i = 0; i < target.columns.size(); ++i) {
    const auto& value = row.values[i];
    line += "  " + target.columns[i].name + "=" + (value.is_null() ? "-" : value.dump());
    if (!target.columns[i].unit.empty()) line += " " + target.columns[i].unit;
  }
  if (!row.error.empty()) line += "  ! " + row.error;
  return line + "\n";
}

// Whole lines to standard output; false once nobody reads it.
bool print(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int run_poll(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (auto* code = std::get_if<int>(&parsed)) return *code;
  auto& options = std::get<Options>(parsed);
  ::signal(SIGPIPE, SIG_IGN);

  const auto format = options.output == Output::jsonl ? LogFormat::jsonl : LogFormat::csv;
  std::atomic<bool> sync_failed{false};
  // Before the logs: it syncs what they wrote last when they are gone.
  DiskSync disk_sync([&sync_failed](const std::string& error) {
    if (!sync_failed.exchange(true)) std::fprintf(stderr, "brimlet poll: %s\n", error.c_str());
  });
  std::vector<std::unique_ptr<RotatingLog>> logs;
  for (const auto& target : options.targets) {
    if (options.log_dir.empty()) break;
    auto log = RotatingLog::open({options.log_dir, target.name, log_extension(format),
                                  log_header(format, target.columns), options.rotation, options.keep, &disk_sync});
    if (!log) {
      std::fprintf(stderr, "brimlet poll: %s\n", log.error().c_str());
      return 1;
    }
    logs.push_back(std::move(*log));
  }
  if (options.log_dir.empty() && options.output == Output::csv && !print(log_header(format, options.targets[0].columns)))
    return 1;

  boost::asio::io_context io(1);
  std::atomic<bool> stop{false};
  bool failed = false;
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& error, int) {
    if (error) return;
    stop = true;
    io.stop();  // rows are written whole on this thread: none is half done here
  });
  std::size_t running = options.targets.size();
  for (std::size_t i = 0; i < options.targets.size(); ++i) {
    const auto& target = options.targets[i];
    RowSink sink = [&, i](const LogRow& row) {
      if (!logs.empty()) {
        if (auto written = logs[i]->write(row.time, log_line(format, target.columns, row)); !written) {
          std::fprintf(stderr, "brimlet poll: %s\n", written.error().c_str());
          failed = true;
          return false;
        }
        return true;
      }
      if (options.output == Output::table) return print(table_line(target, row));
      LogRow named = row;
      named.device = target.name;
      if (print(log_line(format, target.columns, named))) return true;
      stop = true;  // the reader went away: nothing more to say
      io.stop();
      return false;
    };
    boost::asio::co_spawn(io, poll_device(target, options.count, std::move(sink), stop),
                          [&](std::exception_ptr error, bool all_read) {
                            if (error || !all_read) failed = true;
                            if (--running == 0) io.stop();
                          });
  }
  io.run();
  return failed || sync_failed ? 1 : 0;
}

}  // namespace brimlet
