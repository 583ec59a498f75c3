#pragma once

// The command line of `brimlet`.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/capture_option.hpp"
#include "app/listen_address.hpp"

namespace brimlet {

struct Options {
  bool headless = false;
  ListenAddress listen{"127.0.0.1", 0};
  bool allow_remote = false;
  std::optional<std::string> token;                  // absent: a fresh random token
  std::optional<std::filesystem::path> data_dir;     // absent: the per-user default
  bool verbose = false;
  std::optional<CaptureRequest> capture;  // --pcapng
};

// What the command line asks for: run with these options, or leave at once with an exit code (after
// --help or --version, or a message on standard error for a bad command line).
struct ExitNow {
  int code;
};
std::variant<Options, ExitNow> parse_options(int argc, char** argv);

}  // namespace brimlet
