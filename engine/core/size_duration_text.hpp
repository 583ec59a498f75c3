#pragma once

// Sizes and durations as users type them on a command line ("10MB", "1h").
//
// Thread safety: pure functions.

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/core/result.hpp"

namespace brimlet {

// "10MB", "512kB", "1G", "4096": a size in bytes (k, M, G are powers of 1000, with or without "B").
Result<std::uint64_t> parse_size(const std::string& text);

// "250ms", "2s", "5m", "1h", "1d": a positive duration.
Result<std::chrono::milliseconds> parse_duration(const std::string& text);

}  // namespace brimlet
