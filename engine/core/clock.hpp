#pragma once

#include <chrono>
#include <cstdint>

namespace brimlet {

// Wall-clock milliseconds since 1970-01-01 UTC (whole seconds x 1000 + nanoseconds / 1,000,000); 0 when
// the clock reads earlier than that.
inline std::uint64_t unix_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace brimlet
