#pragma once

// `--pcapng FILE [--pcapng-rotate SIZE]` of `brimlet` and `brimlet simulate`: capture the traffic the
// process serves and dials from its start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/result.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace brimlet {

struct CaptureRequest {
  std::filesystem::path file;
  std::uint64_t rotate_bytes = 0;  // 0: one file
};

// Adds the two options to `cli`; after parsing, read them with capture_request().
class CaptureOption {
 public:
  explicit CaptureOption(CLI::App& cli);
  // What the options ask for: nothing, a capture, or the fault of a bad command line.
  Result<std::optional<CaptureRequest>> capture_request() const;

 private:
  std::string file_;
  std::string rotate_;
  CLI::Option* file_option_;
  CLI::Option* rotate_option_;
};

}  // namespace brimlet
