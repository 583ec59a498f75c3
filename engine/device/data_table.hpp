#pragma once

// One of a device's four data tables (coils, discrete inputs, holding registers, input registers): the
// addresses it serves, in blocks that may leave gaps between them, and their values. An address in a
// gap is not served; a request that touches one is refused whole.
//
// Thread safety: none; the device that owns the table guards it.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace brimlet::device {

template <class T>
class DataTable {
 public:
  // Serves `count` more addresses from `start` on, each starting at 0. Blocks that touch or overlap
  // are joined, so a range that runs from one into the next without a gap is served as one.
  void add(std::uint32_t start, std::uint32_t count) {
    if (count == 0) return;
    std::uint32_t end = std::min<std::uint32_t>(start + count, 65536);
    auto first = std::lower_bound(blocks_.begin(), blocks_.end(), start,
                                  [](const Block& b, std::uint32_t a) { return b.start + b.values.size() < a; });
    Block joined{start, {}};
    auto last = first;
    for (; last != blocks_.end() && last->start <= end; ++last) {
      joined.start = std::min(joined.start, last->start);
      end = std::max<std::uint32_t>(end, last->start + static_cast<std::uint32_t>(last->values.size()));
    }
    joined.values.assign(end - joined.start, T{});
    for (auto it = first; it != last; ++it)
      std::copy(it->values.begin(), it->values.end(), joined.values.begin() + (it->start - joined.start));
    auto at = blocks_.erase(first, last);
    blocks_.insert(at, std::move(joined));
  }

  bool empty() const { return blocks_.empty(); }

  // The values at `address` .. address + count - 1, or an empty span when any of them is not served.
  std::span<T> range(std::uint32_t address, std::uint32_t count) {
    const auto* found = std::as_const(*this).find(address, count);
    if (found == nullptr) return {};
    auto& block = const_cast<Block&>(*found);
    return std::span<T>(block.values).subspan(address - block.start, count);
  }
  std::span<const T> range(std::uint32_t address, std::uint32_t count) const {
    const auto* found = find(address, count);
    if (found == nullptr) return {};
    return std::span<const T>(found->values).subspan(address - found->start, count);
  }

  // Writes `values` from `address` on; values at addresses the table does not serve are left out.
  void write(std::uint32_t address, std::span<const T> values) {
    auto whole = range(address, static_cast<std::uint32_t>(values.size()));
    if (!whole.empty()) {
      std::copy(values.begin(), values.end(), whole.begin());
      return;
    }
    for (std::uint32_t i = 0; i < values.size(); ++i)
      if (auto one = range(address + i, 1); !one.empty()) one[0] = values[i];
  }

  // The blocks, in address order: first address and values.
  struct Block {
    std::uint32_t start;
    std::vector<T> values;
  };
  const std::vector<Block>& blocks() const { return blocks_; }

 private:
  const Block* find(std::uint32_t address, std::uint32_t count) const {
    if (count == 0) return nullptr;
    // The last block that starts at or before `address`.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), address,
                               [](std::uint32_t a, const Block& b) { return a < b.start; });
    if (it == blocks_.begin()) return nullptr;
    --it;
    if (std::uint64_t{address} + count > it->start + it->values.size()) return nullptr;
    return &*it;
  }

  std::vector<Block> blocks_;
};

}  // namespace brimlet::device
