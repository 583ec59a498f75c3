#include "engine/fleet/request_history.hpp"

#include <algorithm>

#include "engine/fleet/fault_rules.hpp"

namespace brimlet {

void RequestRing::add(const SlaveLogEntry& entry) {
  if (!slots_) slots_ = std::make_unique<Kept[]>(kKeptRequests);
  auto& kept = slots_[next_];
  next_ = static_cast<std::uint8_t>((next_ + 1) % kKeptRequests);
  if (size_ < kKeptRequests) ++size_;
  kept.timestamp = entry.timestamp;
  kept.delay_us = entry.delay_us;
  kept.address = entry.address;
  kept.quantity = entry.quantity;
  kept.function_code = entry.function_code;
  kept.unit = entry.unit;
  kept.exception_code = entry.exception_code;
  kept.outcome = entry.outcome;
  kept.fault = 0;
  for (std::size_t k = 0; k < kFaultKinds && entry.fault != nullptr; ++k)
    if (to_name(static_cast<FaultKind>(k)) == entry.fault) kept.fault = static_cast<std::uint8_t>(k + 1);
  // A write's values; a read has none. The buffer is kept while the next record wrote as many.
  const auto count = static_cast<std::uint16_t>(entry.values.size());
  if (count != kept.value_count) {
    kept.values = count > 0 ? std::make_unique<std::uint16_t[]>(count) : nullptr;
    kept.value_count = count;
  }
  std::copy(entry.values.begin(), entry.values.end(), kept.values.get());
}

std::vector<SlaveLogEntry> RequestRing::newest(std::size_t count, std::optional<std::uint8_t> unit) const {
  std::vector<SlaveLogEntry> out;
  // From the newest back.
  for (std::size_t k = 0; k < size_ && out.size() < count; ++k) {
    const auto& kept = slots_[(next_ + kKeptRequests - 1 - k) % kKeptRequests];
    if (unit && kept.unit != *unit) continue;
    auto& entry = out.emplace_back();
    entry.timestamp = kept.timestamp;
    entry.function_code = kept.function_code;
    entry.address = kept.address;
    entry.quantity = kept.quantity;
    entry.unit = kept.unit;
    entry.outcome = kept.outcome;
    entry.exception_code = kept.exception_code;
    entry.values.assign(kept.values.get(), kept.values.get() + kept.value_count);
    entry.fault = kept.fault == 0 ? nullptr : to_name(static_cast<FaultKind>(kept.fault - 1)).data();
    entry.delay_us = kept.delay_us;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void FunctionCounts::count(std::uint8_t function, RequestOutcome outcome) {
  auto it = std::find_if(rows.begin(), rows.end(), [function](const Row& r) { return r.function == function; });
  if (it == rows.end()) it = rows.insert(rows.end(), Row{function, {}});
  ++it->outcomes[static_cast<std::size_t>(outcome)];
}

std::uint64_t FunctionCounts::total() const {
  std::uint64_t sum = 0;
  for (const auto& row : rows)
    for (auto n : row.outcomes) sum += n;
  return sum;
}

}  // namespace brimlet
