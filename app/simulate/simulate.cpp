#include "app/simulate/simulate.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/serve_support.hpp"
#include "app/simulate/fleet_lines.hpp"
#include "app/simulate/simulate_options.hpp"
#include "app/simulate/simulate_wire.hpp"
#include "app/storage/atomic_file.hpp"
#include "app/token.hpp"
#include "engine/capture/traffic_capture.hpp"
#include "engine/core/dev_log.hpp"
#include "engine/fleet/fleet_reload.hpp"
#include "engine/fleet/fleet_spec.hpp"
#include "engine/fleet/scenario.hpp"
#include "engine/fleet/json_file.hpp"

namespace brimlet {

namespace {

// Standard output for as long as someone reads it: a reader that went away (a closed pipe: SIGPIPE is
// ignored) ends the output, not the process.
bool stdout_open = true;
std::mutex stdout_mutex;  // scenario steps are printed from the fleet's loop

void print_line(const std::string& line) {
  std::lock_guard lock(stdout_mutex);
  if (!stdout_open) return;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    stdout_open = false;
    dev_log("standard output closed: nothing more is printed");
  }
}

int error_exit(int code, const std::string& message) {
  std::fprintf(stderr, "brimlet simulate: %s\n", message.c_str());
  return code;
}

// The fleet the options describe, or the exit code after its issues were printed. A reload passes the
// running fleet's seed, used unless the options or the file give one.
std::variant<FleetSpec, int> load_fleet(const SimulateOptions& options, std::optional<std::uint64_t> running_seed = {}) {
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
  auto seed = options.seed;
  if (!seed && running_seed && !(document.is_object() && document.contains("seed"))) seed = running_seed;
  auto fleet = read_fleet(document, base_dir, seed);
  for (const auto& issue : fleet.issues)
    std::fprintf(stderr, "brimlet simulate: %s\n", format_issue(source, issue).c_str());
  if (fleet.issues.left_out() > 0)
    std::fprintf(stderr, "brimlet simulate: %s: %s\n", source.c_str(), more_issues_text(fleet.issues.left_out()).c_str());
  if (!fleet.spec) return 2;
  return std::move(*fleet.spec);
}

bool stops(int signal) { return signal == SIGINT || signal == SIGTERM; }

void print_reload_line(const std::string& message, bool json_lines) {
  print_line(json_lines ? nlohmann::json{{"event", "reload"}, {"message", message}}.dump() : "Reload: " + message);
}

// SIGHUP: the fleet file read again and applied where it can be (fleet_reload.hpp). A file with issues
// changes nothing; its issues go to standard error as at start.
void reload(Fleet& fleet, const SimulateOptions& options) {
  if (!options.fleet_file) {
    print_reload_line("no fleet file to read again (the fleet came from the command line)", options.json_lines);
    return;
  }
  auto loaded = load_fleet(options, fleet.seed());
  if (std::holds_alternative<int>(loaded)) {
    print_reload_line("the fleet file has issues (see standard error): nothing changed", options.json_lines);
    return;
  }
  auto plan = plan_reload(fleet.spec(), std::get<FleetSpec>(loaded));
  fleet.run_on_loop([&fleet, &plan] { apply_reload(fleet, plan); });
  for (const auto& line : plan.lines) print_reload_line(line, options.json_lines);
}

// Blocks until SIGINT or SIGTERM, printing status lines every `every` seconds if that is not 0. SIGHUP
// reloads the fleet file; SIGUSR1, which ends a process by default, is taken and changes nothing.
void wait_for_stop(const sigset_t& signals, Fleet& fleet, const SimulateOptions& options) {
  for (;;) {
    int signal = 0;
    if (options.status_every.count() == 0) {
      if (sigwait(&signals, &signal) != 0) continue;
    } else {
      timespec wait{static_cast<time_t>(options.status_every.count()), 0};
      signal = sigtimedwait(&signals, nullptr, &wait);
    }
    if (signal >= 0 && stops(signal)) return;
    if (signal == SIGHUP) {
      reload(fleet, options);
      continue;
    }
    if (signal > 0) dev_log("signal ", signal, " ignored");
    if (options.status_every.count() == 0 || signal >= 0 || errno != EAGAIN) continue;
    auto status = fleet.run_on_loop([&fleet] { return fleet.status(); });
    for (const auto& device : status["devices"]) print_line(status_line(device, "status", options.json_lines));
  }
}

}  // namespace

int run_simulate(int argc, char** argv) {
  // Every thread started from here on inherits this mask; the signals are taken by sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  for (int taken : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&signals, taken);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writes to a closed pipe or socket fail with EPIPE instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);

  auto parsed = parse_simulate_options(argc, argv);
  if (auto* exit = std::get_if<ExitNow>(&parsed)) return exit->code;
  const auto& options = std::get<SimulateOptions>(parsed);
  set_dev_log_enabled(options.verbose);
  raise_descriptor_limit();

  // One left by a run that was killed must not say that this one is ready.
  if (options.ready_file) {
    std::error_code ignored;
    std::filesystem::remove(*options.ready_file, ignored);
  }

  auto loaded = load_fleet(options);
  if (auto* code = std::get_if<int>(&loaded)) return *code;
  const std::string source = options.fleet_file ? options.fleet_file->string() : "command line";

  std::vector<ScenarioStep> scenario;
  if (options.scenario_file) {
    const auto where = options.scenario_file->string();
    auto document = read_json_file(*options.scenario_file);
    if (!document) return error_exit(2, where + ": " + document.error());
    auto read = read_scenario(*document, std::get<FleetSpec>(loaded));
    for (const auto& issue : read.issues)
      std::fprintf(stderr, "brimlet simulate: %s: %s%s\n", where.c_str(),
                   issue.path.empty() ? "" : ("field \"" + issue.path.text() + "\": ").c_str(), issue.message.c_str());
    if (read.issues.left_out() > 0)
      std::fprintf(stderr, "brimlet simulate: %s: %s\n", where.c_str(), more_issues_text(read.issues.left_out()).c_str());
    if (!read.issues.empty()) return 2;
    scenario = std::move(read.steps);
  }

  std::unique_ptr<RequestLogFile> log;
  if (options.log_file) {
    auto opened = RequestLogFile::open(*options.log_file);
    if (!opened) return error_exit(1, "--log " + opened.error());
    log = std::move(*opened);
  }
  if (options.capture) {
    if (auto capturing = start_capture(options.capture->file, options.capture->rotate_bytes); !capturing)
      return error_exit(1, "--pcapng " + capturing.error());
  }
  auto started = Fleet::start(std::move(std::get<FleetSpec>(loaded)), options.gather, log.get());
  if (!started) return error_exit(1, source + ": " + started.error());
  auto& fleet = **started;

  // What /healthz reports: every device serves from Fleet::start on, until the stop begins.
  std::atomic<bool> serving{true};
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
    auto bound = wire.start(fleet, *options.listen, token, options.allowed_hosts, [&serving] { return serving.load(); },
                            options.metrics);
    if (!bound) return error_exit(1, "--listen: " + bound.error());
    url = interface_url(*bound, token);
  }

  std::vector<std::string> ready_lines;
  for (const auto& device : fleet.ready()) ready_lines.push_back(ready_line(device, options.json_lines));
  if (options.listen) ready_lines.push_back(listening_line(url, token, options.json_lines));
  ready_lines.push_back(fleet_ready_line(fleet, options.json_lines));
  // The file first: whoever reads the lines finds it there.
  if (options.ready_file) {
    std::string text;
    for (const auto& line : ready_lines) text += line + "\n";
    if (auto written = write_file_atomically(*options.ready_file, text); !written) {
      wire.stop();
      fleet.stop();
      return error_exit(1, "--ready-file " + options.ready_file->string() + ": " + written.error());
    }
  }
  // The scenario's time and the fleet file's timed faults start with the ready lines.
  const auto ready_at = std::chrono::steady_clock::now();
  fleet.run_on_loop([&fleet, ready_at] {
    for (const auto& device : fleet.devices()) device->faults_set_at = ready_at;
  });
  for (const auto& line : ready_lines) print_line(line);
  // A line per device: not kept while the fleet runs.
  std::vector<std::string>().swap(ready_lines);
  if (!scenario.empty()) {
    const bool json_lines = options.json_lines;
    run_scenario(fleet, std::move(scenario), ready_at,
                 [json_lines](const ScenarioStep& step, std::chrono::milliseconds ran_at) {
                   print_line(json_lines ? nlohmann::json{{"event", "scenario-step"},
                                                          {"at", step.at.count()},
                                                          {"ranAt", ran_at.count()},
                                                          {"device", step.device},
                                                          {"step", step.text}}
                                               .dump()
                                         : "Scenario: " + std::to_string(step.at.count()) + " ms: " + step.text);
                 });
  }

  wait_for_stop(signals, fleet, options);
  dev_log("stopping");
  serving = false;
  if (options.ready_file) {
    std::error_code ignored;
    std::filesystem::remove(*options.ready_file, ignored);
  }
  wire.stop();
  if (options.json_lines) {
    auto status = fleet.run_on_loop([&fleet] { return fleet.status(); });
    for (const auto& device : status["devices"]) print_line(status_line(device, "stopped", true));
  }
  fleet.stop();
  return 0;
}

}  // namespace brimlet
