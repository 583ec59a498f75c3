#include "engine/fleet/request_history.hpp"

#include <algorithm>

namespace brimlet {

SlaveLogEntry& RequestRing::next() {
  if (slots_.size() < kKeptRequests) return slots_.emplace_back();
  auto& slot = slots_[next_];
  next_ = (next_ + 1) % slots_.size();
  return slot;
}

std::vector<const SlaveLogEntry*> RequestRing::newest(std::size_t count, std::optional<std::uint8_t> unit) const {
  std::vector<const SlaveLogEntry*> out;
  // From the newest back.
  for (std::size_t k = 0; k < slots_.size() && out.size() < count; ++k) {
    const auto& entry = slots_[(next_ + slots_.size() - 1 - k) % slots_.size()];
    if (!unit || entry.unit == *unit) out.push_back(&entry);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void FunctionCounts::count(std::uint8_t function, RequestOutcome outcome) {
  auto it = std::find_if(rows.begin(), rows.end(), [function](const Row& r) { return r.function == function; });
  if (it == rows.end()) it = rows.insert(rows.end(), Row{function, {}});
  ++it->outcomes[static_cast<std::size_t>(outcome)];
}

}  // namespace brimlet
