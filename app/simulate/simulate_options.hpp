#pragma once

// The command line of `brimlet simulate`: one device from options, or a fleet file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/listen_address.hpp"
#include "app/options.hpp"

namespace brimlet {

struct SimulateOptions {
  // Where the fleet comes from: a file, or (with --template) one device written as a fleet document.
  std::optional<std::filesystem::path> fleet_file;
  nlohmann::json fleet_document;
  std::optional<std::uint64_t> seed;
  bool json_lines = false;
  std::chrono::seconds status_every{0};
  std::chrono::milliseconds gather{5};
  std::optional<ListenAddress> listen;  // absent: no wire
  std::optional<std::string> token;
  std::vector<std::string> allowed_hosts;  // further names the wire's Host header may give
  // Written (atomically) once every device serves, with the lines printed up to then; removed at exit.
  std::optional<std::filesystem::path> ready_file;
  // Every request as one JSON line (the file is emptied at start).
  std::optional<std::filesystem::path> log_file;
  bool metrics = false;  // GET /metrics on the wire
  // Timed steps run from the start (scenario.hpp).
  std::optional<std::filesystem::path> scenario_file;
  bool verbose = false;
  std::optional<CaptureRequest> capture;  // --pcapng
};

// The options, or an exit code after --help, --print-schema, --list-templates or a bad command line.
std::variant<SimulateOptions, ExitNow> parse_simulate_options(int argc, char** argv);

}  // namespace brimlet
