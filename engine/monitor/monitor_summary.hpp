#pragma once

// Per-unit figures of a monitored line: requests, answers, exceptions, CRC errors, unanswered
// requests, and the mean and 99th percentile of the response time.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/monitor/monitor_frame.hpp"

namespace brimlet {

struct UnitSummary {
  std::uint64_t requests = 0;
  std::uint64_t answers = 0;  // normal answers and exceptions
  std::uint64_t exceptions = 0;
  std::uint64_t crc_errors = 0;
  std::uint64_t unanswered = 0;
  std::vector<std::uint64_t> latencies_us;
};

class MonitorSummary {
 public:
  void add(const MonitorFrame& frame);
  std::uint64_t noise_frames() const { return noise_; }
  const std::map<std::uint8_t, UnitSummary>& units() const { return units_; }
  // A table: one line per unit, then the noise count.
  std::string table() const;

 private:
  std::map<std::uint8_t, UnitSummary> units_;
  std::uint64_t noise_ = 0;
};

// Mean and 99th percentile (nearest rank) of `latencies`, in microseconds; 0 for none.
std::uint64_t mean_of(const std::vector<std::uint64_t>& latencies);
std::uint64_t p99_of(std::vector<std::uint64_t> latencies);

}  // namespace brimlet
