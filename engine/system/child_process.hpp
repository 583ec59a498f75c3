#pragma once

// Starting programs without a shell: the program is looked up on PATH and gets its arguments as
// given, so no text can change what is run.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.hpp"

namespace brimlet {

// Starts `argv[0]` with `argv` and does not wait for it; the child is reaped in the background.
Status spawn_detached(const std::vector<std::string>& argv);

// Runs `argv[0]` with `argv`, waits for it and returns its standard output; nothing when it could not
// be started or did not exit normally with status 0.
std::optional<std::string> run_and_capture(const std::vector<std::string>& argv);

}  // namespace brimlet
