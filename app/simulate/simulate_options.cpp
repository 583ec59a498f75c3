#include "app/simulate/simulate_options.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "engine/fleet/builtin_templates.hpp"
#include "engine/fleet/fleet.hpp"
#include "engine/fleet/fleet_schema.hpp"
#include "engine/fleet/json_file.hpp"
#include "engine/fleet/template_source.hpp"

namespace brimlet {

namespace {

constexpr const char* kFooter = R"(
One device:  brimlet simulate --template pm5560 --tcp 0.0.0.0:5020 [--unit 1] [--tick 1000] [--seed 42]
             brimlet simulate --template pm5560 --rtu /dev/ttyUSB0 --baud 19200 --parity even
             brimlet simulate --template pm5560 --virtual          (prints the new port's path)
             brimlet simulate --template pm5560 --virtual bus --link /tmp/meter --mode 0660 --group dialout
A fleet:     brimlet simulate --fleet plant.json [--seed 42]     (its schema: --print-schema)

Prints one ready line per device (--json: one JSON object per line) and runs until SIGINT or SIGTERM;
SIGHUP reads the fleet file again (faults and values of the devices it keeps).)";

int print_templates() {
  for (const auto& t : builtin_templates()) {
    auto doc = nlohmann::json::parse(t.json);
    std::printf("%-14s %s %s: %s\n", t.id.c_str(), doc["manufacturer"].get<std::string>().c_str(),
                doc["model"].get<std::string>().c_str(), doc["description"].get<std::string>().c_str());
  }
  return 0;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "brimlet simulate: %s (see --help)\n", message.c_str());
  return 2;
}

}  // namespace

std::variant<SimulateOptions, ExitNow> parse_simulate_options(int argc, char** argv) {
  SimulateOptions options;
  std::string fleet_file, template_ref, tcp, rtu, parity = "none", name, listen_text, token, faults, ready_file;
  std::string log_file, scenario_file;
  std::vector<std::string> allow_hosts;
  std::string virtual_name = "virtual", link, mode, group;
  std::vector<unsigned> units{1};
  unsigned baud = 9600, data_bits = 8, stop_bits = 1;
  std::uint64_t tick = 1000, seed = 0;
  unsigned status_every = 0;
  auto gather_ms = static_cast<unsigned>(kDefaultGather.count());
  bool allow_remote = false, print_schema = false, list_templates = false;

  CLI::App cli("Simulated Modbus devices: one from the options, or a fleet from a file. No window.",
               "brimlet simulate");
  cli.footer(kFooter);
  auto* fleet_opt = cli.add_option("--fleet", fleet_file, "A fleet file (JSON)");
  auto* template_opt = cli.add_option("--template", template_ref, "A built-in template id, or a template file (.json)");
  auto* tcp_opt = cli.add_option("--tcp", tcp, "Serve Modbus TCP on HOST:PORT (port 0: any free port)");
  auto* rtu_opt = cli.add_option("--rtu", rtu, "Serve Modbus RTU on this serial device");
  auto* virtual_opt = cli.add_option("--virtual", virtual_name, "Serve Modbus RTU on a new virtual serial port")
                          ->expected(0, 1);
  auto* link_opt = cli.add_option("--link", link, "With --virtual: a symbolic link to the port, the same path every run")
                       ->needs(virtual_opt);
  auto* mode_opt =
      cli.add_option("--mode", mode, "With --virtual: the port's permission bits, such as 0660")->needs(virtual_opt);
  auto* group_opt = cli.add_option("--group", group, "With --virtual: the group that owns the port (with --mode 0660, "
                                                     "masters of that group may open it)")
                        ->needs(virtual_opt);
  auto* baud_opt = cli.add_option("--baud", baud, "Serial speed")->capture_default_str();
  auto* parity_opt = cli.add_option("--parity", parity, "Serial parity")
                         ->check(CLI::IsMember({"none", "even", "odd"}))
                         ->capture_default_str();
  auto* data_opt =
      cli.add_option("--data-bits", data_bits, "Serial data bits")->check(CLI::Range(5, 8))->capture_default_str();
  auto* stop_opt =
      cli.add_option("--stop-bits", stop_bits, "Serial stop bits")->check(CLI::Range(1, 2))->capture_default_str();
  auto* unit_opt = cli.add_option("--unit", units, "Unit ids the device answers (repeat, or separate with commas)")
                       ->delimiter(',')
                       ->check(CLI::Range(0, 255))
                       ->capture_default_str();
  auto* tick_opt = cli.add_option("--tick", tick, "Simulation period in milliseconds")->capture_default_str();
  auto* name_opt = cli.add_option("--name", name, "The device's name (default: the template's id)");
  auto* faults_opt = cli.add_option("--faults", faults, "Fault rules as in a fleet file, a JSON array");
  auto* seed_opt = cli.add_option("--seed", seed, "Seed of every random source: the same seed gives the same values");
  cli.add_flag("--json", options.json_lines, "Print ready and status lines as JSON objects, one per line");
  cli.add_option("--status-every", status_every, "Print every device's fault counters every N seconds");
  cli.add_option("--gather-ms", gather_ms,
                 "Under load, answer the requests that arrive within N ms in one go (0: each at once)")
      ->check(CLI::Range(0, 1000))
      ->capture_default_str();
  auto* listen_opt =
      cli.add_option("--listen", listen_text, "Serve the wire (HTTP API and WebSocket) on HOST:PORT, for scripts");
  cli.add_flag("--allow-remote", allow_remote, "Allow --listen on an address other than loopback");
  auto* token_opt = cli.add_option("--token", token, "The wire's access token (default: 32 random bytes, hex)");
  auto* allow_host_opt = cli.add_option("--allow-host", allow_hosts,
                                        "A further name the wire's clients may give in the Host header, such as a "
                                        "container's DNS name (repeat for several)");
  auto* ready_file_opt = cli.add_option("--ready-file", ready_file,
                                        "Once every device serves, write the lines printed so far to this file "
                                        "(removed at exit): a script waits for it to appear");
  auto* log_opt = cli.add_option("--log", log_file,
                                 "Write every request to this file, one JSON line each (emptied at start)");
  auto* metrics_opt = cli.add_flag("--metrics", options.metrics,
                                   "Serve GET /metrics (Prometheus text, no token) on the --listen address");
  auto* scenario_opt = cli.add_option("--scenario", scenario_file,
                                      "Run the timed steps of this file (JSON) from the start, printing each");
  cli.add_flag("--verbose", options.verbose, "Write the developer log to standard error");
  CaptureOption capture(cli);
  cli.add_flag("--print-schema", print_schema, "Print the fleet file's JSON Schema and exit");
  cli.add_flag("--list-templates", list_templates, "List the built-in templates and exit");

  for (auto* device_opt : {template_opt, tcp_opt, rtu_opt, virtual_opt, link_opt, mode_opt, group_opt, baud_opt,
                           parity_opt, data_opt, stop_opt, unit_opt, tick_opt, name_opt, faults_opt})
    fleet_opt->excludes(device_opt);
  tcp_opt->excludes(rtu_opt)->excludes(virtual_opt);
  rtu_opt->excludes(virtual_opt);
  for (auto* serial_opt : {baud_opt, parity_opt, data_opt, stop_opt}) serial_opt->needs(rtu_opt);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return ExitNow{cli.exit(e)};
  } catch (const CLI::ParseError& e) {
    return ExitNow{usage_error(e.what())};
  }
  if (print_schema) {
    std::fwrite(fleet_schema_text().data(), 1, fleet_schema_text().size(), stdout);
    return ExitNow{0};
  }
  if (list_templates) return ExitNow{print_templates()};

  auto capture_request = capture.capture_request();
  if (!capture_request) return ExitNow{usage_error(capture_request.error())};
  options.capture = std::move(*capture_request);
  if (*seed_opt) options.seed = seed;
  options.status_every = std::chrono::seconds(status_every);
  options.gather = std::chrono::milliseconds(gather_ms);
  if (*listen_opt) {
    auto listen = parse_listen_address(listen_text);
    if (!listen) return ExitNow{usage_error("--listen: " + listen.error())};
    if (!is_loopback_host(listen->host) && !allow_remote)
      return ExitNow{usage_error("--listen " + listen_text + " is reachable from other machines; add --allow-remote")};
    options.listen = *listen;
  }
  if (*token_opt) {
    if (token.empty()) return ExitNow{usage_error("--token must not be empty")};
    options.token = token;
  }
  if (*allow_host_opt && !*listen_opt) return ExitNow{usage_error("--allow-host needs --listen")};
  for (const auto& host : allow_hosts) {
    auto name = parse_host_name(host);
    if (!name) return ExitNow{usage_error("--allow-host: " + name.error())};
    options.allowed_hosts.push_back(*name);
  }
  if (*metrics_opt && !*listen_opt) return ExitNow{usage_error("--metrics needs --listen")};
  if (*log_opt) {
    if (log_file.empty()) return ExitNow{usage_error("--log must not be empty")};
    options.log_file = log_file;
  }
  if (*scenario_opt) {
    if (scenario_file.empty()) return ExitNow{usage_error("--scenario must not be empty")};
    options.scenario_file = scenario_file;
  }
  if (*ready_file_opt) {
    if (ready_file.empty()) return ExitNow{usage_error("--ready-file must not be empty")};
    options.ready_file = ready_file;
  }

  if (*fleet_opt) {
    options.fleet_file = fleet_file;
    return options;
  }
  if (!*template_opt) return ExitNow{usage_error("give --fleet FILE, or --template with --tcp, --rtu or --virtual")};
  if (!*tcp_opt && !*rtu_opt && !*virtual_opt)
    return ExitNow{usage_error("--template needs --tcp, --rtu or --virtual")};

  // One device is a fleet of one, checked like a fleet file.
  if (!*name_opt)
    name = names_template_file(template_ref) ? std::filesystem::path(template_ref).stem().string() : template_ref;
  nlohmann::json device = {{"name", name}, {"template", template_ref}, {"units", units}, {"tick", tick}};
  if (*tcp_opt) device["tcp"] = tcp;
  if (*rtu_opt)
    device["rtu"] = {
        {"port", rtu}, {"baud", baud}, {"parity", parity}, {"dataBits", data_bits}, {"stopBits", stop_bits}};
  if (*virtual_opt) {
    if (virtual_name.empty()) virtual_name = "virtual";
    if (!*link_opt && !*mode_opt && !*group_opt) {
      device["virtual"] = virtual_name;
    } else {
      device["virtual"] = {{"name", virtual_name}};
      if (*link_opt) device["virtual"]["link"] = link;
      if (*mode_opt) device["virtual"]["mode"] = mode;
      if (*group_opt) device["virtual"]["group"] = group;
    }
  }
  if (*faults_opt) {
    auto parsed = parse_json_text(faults);
    if (!parsed) return ExitNow{usage_error("--faults: " + parsed.error())};
    device["faults"] = std::move(*parsed);
  }
  options.fleet_document = {{"devices", nlohmann::json::array({std::move(device)})}};
  return options;
}

}  // namespace brimlet
