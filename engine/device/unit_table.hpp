#pragma once

// Several unit ids behind one port, the way a gateway serves them: what answers each unit id, kept
// sorted by id. A unit id it does not hold has nobody to answer it (modbus/server.hpp says what the
// server does then).
//
// Thread safety: none; the owner guards it.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace brimlet::device {

template <class T>
class UnitTable {
 public:
  using Entry = std::pair<std::uint8_t, T>;

  // What answers `unit`; null when nothing does.
  const T* find(std::uint8_t unit) const {
    auto it = lower(unit);
    return it != entries_.end() && it->first == unit ? &it->second : nullptr;
  }
  T* find(std::uint8_t unit) { return const_cast<T*>(std::as_const(*this).find(unit)); }

  // False (and nothing changed) when `unit` is answered already.
  bool add(std::uint8_t unit, T value) {
    auto it = lower(unit);
    if (it != entries_.end() && it->first == unit) return false;
    entries_.insert(it, Entry{unit, std::move(value)});
    return true;
  }

  // False when `unit` was not there.
  bool remove(std::uint8_t unit) {
    auto it = lower(unit);
    if (it == entries_.end() || it->first != unit) return false;
    entries_.erase(it);
    return true;
  }

  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  typename std::vector<Entry>::const_iterator lower(std::uint8_t unit) const {
    return std::lower_bound(entries_.begin(), entries_.end(), unit,
                            [](const Entry& entry, std::uint8_t u) { return entry.first < u; });
  }

  std::vector<Entry> entries_;
};

}  // namespace brimlet::device
