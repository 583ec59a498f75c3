#pragma once

// Finding a busy line's speed and parity without transmitting: each candidate setting is tried on the
// bytes received for a while, until frames with valid CRCs make up most of what is heard. (Asking a
// device, as the master's auto-detection does, would disturb a line another master drives.)
//
// Thread safety: blocks the calling thread; call it off the engine's threads.

#include <chrono>
#include <optional>
#include <string>

#include "engine/core/result.hpp"
#include "engine/core/serial_port.hpp"

namespace brimlet {

// The first setting under which at least two valid frames, and more valid frames than broken ones,
// are heard within `listen` (per setting); a failure when none is, or when the port cannot be opened.
Result<LineSettings> detect_line_passively(const std::string& port, std::chrono::milliseconds listen);

}  // namespace brimlet
