#include "engine/monitor/monitor_summary.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace brimlet {

void MonitorSummary::add(const MonitorFrame& f) {
  if (!f.unit) {
    ++noise_;
    return;
  }
  auto& unit = units_[*f.unit];
  if (!f.crc_ok) {
    ++unit.crc_errors;
    return;
  }
  if (f.kind == "request") {
    ++unit.requests;
    if (!f.answered && *f.unit != 0) ++unit.unanswered;
    return;
  }
  ++unit.answers;
  if (f.kind == "exception") ++unit.exceptions;
  if (f.latency_us) unit.latencies_us.push_back(*f.latency_us);
}

std::uint64_t mean_of(const std::vector<std::uint64_t>& latencies) {
  if (latencies.empty()) return 0;
  return std::accumulate(latencies.begin(), latencies.end(), std::uint64_t{0}) / latencies.size();
}

std::uint64_t p99_of(std::vector<std::uint64_t> latencies) {
  if (latencies.empty()) return 0;
  std::size_t rank = (latencies.size() * 99 + 99) / 100;  // ceil(0.99 n), 1-based
  std::nth_element(latencies.begin(), latencies.begin() + static_cast<long>(rank - 1), latencies.end());
  return latencies[rank - 1];
}

std::string MonitorSummary::table() const {
  std::string out = "unit  requests  answers  exceptions  crc errors  unanswered  mean ms  p99 ms\n";
  char line[128];
  for (const auto& [id, u] : units_) {
    std::snprintf(line, sizeof line, "%4u  %8llu  %7llu  %10llu  %10llu  %10llu  %7.2f  %6.2f\n", id,
                  static_cast<unsigned long long>(u.requests), static_cast<unsigned long long>(u.answers),
                  static_cast<unsigned long long>(u.exceptions), static_cast<unsigned long long>(u.crc_errors),
                  static_cast<unsigned long long>(u.unanswered), mean_of(u.latencies_us) / 1000.0,
                  p99_of(u.latencies_us) / 1000.0);
    out += line;
  }
  out += "noise: " + std::to_string(noise_) + "\n";
  return out;
}

}  // namespace brimlet
