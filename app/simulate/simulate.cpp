#include "app/simulate/simulate.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/serve_support.hpp"
#include "app/simulate/fleet_lines.hpp"
#include "app/simulate/simulate_options.hpp"
#include "app/simulate/simulate_wire.hpp"
#include "app/token.hpp"
#include "engine/core/dev_log.hpp"
#include "engine/fleet/fleet_spec.hpp"
#include "engine/fleet/json_file.hpp"

namespace brimlet {

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int error_exit(int code, const std::string& message) {
  std::fprintf(stderr, "brimlet simulate: %s\n", message.c_str());
  return code;
}

// The fleet the options describe, or the exit code after its issues were printed.
std::variant<FleetSpec, int> load_fleet(const SimulateOptions& options) {
  nlohmann::json document = options.fleet_document;
  std::string source = "command line";
  std::filesystem::path base_dir = std::filesystem::current_path();
  if (options.fleet_file) {
    source = options.fleet_file->string();
    auto read = read_json_file(*options.fleet_file);
    if (!read) return error_exit(2, source + ": " + read.error());
    document = std::move(*read);
    base_dir = std::filesystem::absolute(*options.fleet_file).parent_path();
  }
  auto fleet = read_fleet(document, base_dir, options.seed);
  for (const auto& issue : fleet.issues)
    std::fprintf(stderr, "brimlet simulate: %s\n", format_issue(source, issue).c_str());
  if (!fleet.spec) return 2;
  return std::move(*fleet.spec);
}

// Blocks until SIGINT or SIGTERM, printing status lines every `every` seconds if that is not 0.
void wait_for_stop(const sigset_t& stop_signals, Fleet& fleet, const SimulateOptions& options) {
  for (;;) {
    int signal = 0;
    if (options.status_every.count() == 0) {
      if (sigwait(&stop_signals, &signal) == 0) return;
      continue;
    }
    timespec wait{static_cast<time_t>(options.status_every.count()), 0};
    if (sigtimedwait(&stop_signals, nullptr, &wait) >= 0) return;
    if (errno != EAGAIN) continue;
    auto status = fleet.run_on_loop([&fleet] { return fleet.status(); });
    for (const auto& device : status["devices"]) print_line(status_line(device, "status", options.json_lines));
  }
}

}  // namespace

int run_simulate(int argc, char** argv) {
  // Every thread started from here on inherits this mask; the signals are taken by sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto parsed = parse_simulate_options(argc, argv);
  if (auto* exit = std::get_if<ExitNow>(&parsed)) return exit->code;
  const auto& options = std::get<SimulateOptions>(parsed);
  set_dev_log_enabled(options.verbose);
  raise_descriptor_limit();

  auto loaded = load_fleet(options);
  if (auto* code = std::get_if<int>(&loaded)) return *code;
  const std::string source = options.fleet_file ? options.fleet_file->string() : "command line";

  auto started = Fleet::start(std::move(std::get<FleetSpec>(loaded)), options.gather);
  if (!started) return error_exit(1, source + ": " + started.error());
  auto& fleet = **started;

  SimulateWire wire;
  std::string url, token;
  if (options.listen) {
    if (options.token) {
      token = *options.token;
    } else {
      auto fresh = random_token();
      if (!fresh) return error_exit(1, fresh.error());
      token = *fresh;
    }
    auto bound = wire.start(fleet, *options.listen, token);
    if (!bound) return error_exit(1, "--listen: " + bound.error());
    url = interface_url(*bound, token);
  }

  for (const auto& device : fleet.ready()) print_line(ready_line(device, options.json_lines));
  if (options.listen) print_line(listening_line(url, token, options.json_lines));
  print_line(fleet_ready_line(fleet, options.json_lines));

  wait_for_stop(stop_signals, fleet, options);
  dev_log("stopping");
  wire.stop();
  if (options.json_lines) {
    auto status = fleet.run_on_loop([&fleet] { return fleet.status(); });
    for (const auto& device : status["devices"]) print_line(status_line(device, "stopped", true));
  }
  fleet.stop();
  return 0;
}

}  // namespace brimlet
