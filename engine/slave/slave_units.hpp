#pragma once

// The unit list of a slave that serves several unit ids behind its one port, each with a register store
// of its own (a gateway). Without a list the slave's own store answers as its start said (every unit id,
// or its one unit id); with one, only the listed unit ids are answered, each from its own store, and the
// slave's own store is one of them.
//
// Thread safety: every member takes the list's mutex for its duration; the connections read it per
// request, the commands change it while the slave serves.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/device/unit_table.hpp"
#include "engine/slave/slave_state.hpp"

namespace brimlet {

class SlaveUnits {
 public:
  // Whether there is a list: checked first on every request, so a slave without one pays no lock.
  bool listed() const { return listed_.load(std::memory_order_acquire); }

  // The store that answers `unit`; null when no listed unit does.
  SharedSlaveState find(std::uint8_t unit) const {
    std::lock_guard lock(mutex_);
    auto* found = table_.find(unit);
    return found != nullptr ? *found : nullptr;
  }

  // False (and nothing changed) when `unit` is listed already.
  bool add(std::uint8_t unit, SharedSlaveState store) {
    std::lock_guard lock(mutex_);
    if (!table_.add(unit, std::move(store))) return false;
    listed_.store(true, std::memory_order_release);
    return true;
  }

  // Takes `unit` off the list; the list goes when no more than `keep` is left on it. False when
  // `unit` was not listed.
  bool remove(std::uint8_t unit, std::uint8_t keep) {
    std::lock_guard lock(mutex_);
    if (!table_.remove(unit)) return false;
    if (table_.size() == 1 && table_.entries().front().first == keep) {
      table_.clear();
      listed_.store(false, std::memory_order_release);
    }
    return true;
  }

  std::vector<std::uint8_t> ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> ids;
    for (const auto& entry : table_.entries()) ids.push_back(entry.first);
    return ids;
  }

 private:
  mutable std::mutex mutex_;
  device::UnitTable<SharedSlaveState> table_;
  std::atomic<bool> listed_{false};
};

}  // namespace brimlet
