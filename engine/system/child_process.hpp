#pragma once

// Starting programs without a shell: the program is looked up on PATH and gets its arguments as
// given, so no text can change what is run.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.hpp"

namespace brimlet {

// Starts `argv[0]` with `argv` and does not wait for it; the child is reaped in the background.
Status spawn_detached(const std::vector<std::string>& argv);

// Runs `argv[0]` with `argv`, waits for it and returns its standard output; nothing when it could not
// be started, did not exit normally with status 0, or was still running after `limit` (it is then
// killed).
std::optional<std::string> run_and_capture(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace brimlet
