#pragma once

// What it takes to start this program again: its file and its arguments, taken at start-up.
// Taken later, /proc/self/exe would name a replaced executable "... (deleted)".
//
// Thread safety: a ProcessImage is immutable once captured; restart may be called from any thread.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/result.hpp"

namespace brimlet {

struct ProcessImage {
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // argv, the program name included

  // The running process's image, from /proc/self.
  static Result<ProcessImage> capture();
};

// Replaces the running process with `image`, same process id and environment. Returns only on
// failure, with the system's reason; the process then carries on unchanged.
Status restart(const ProcessImage& image);

}  // namespace brimlet
