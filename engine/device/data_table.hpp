#pragma once

// One of a device's four data tables (coils, discrete inputs, holding registers, input registers): the
// addresses it serves, in blocks that may leave gaps between them (TableLayout), and a view of their
// values (DataTable). An address in a gap is not served; a request that touches one is refused whole.
//
// A layout is what every device of one template shares; each device keeps only the values, one word
// per address in block order (a bit is a word of 0 or 1).
//
// Thread safety: none; the device that owns the values guards them.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace brimlet::device {

class TableLayout {
 public:
  struct Block {
    std::uint32_t start;   // its first address
    std::uint32_t count;   // addresses served from there on
    std::uint32_t offset;  // where its values begin among the table's values
  };

  // Serves `count` more addresses from `start` on. Blocks that touch or overlap are joined, so a range
  // that runs from one into the next without a gap is served as one.
  void add(std::uint32_t start, std::uint32_t count) {
    if (count == 0) return;
    std::uint32_t end = std::min<std::uint32_t>(start + count, 65536);
    auto first = std::lower_bound(blocks_.begin(), blocks_.end(), start,
                                  [](const Block& b, std::uint32_t a) { return b.start + b.count < a; });
    auto last = first;
    for (; last != blocks_.end() && last->start <= end; ++last) {
      start = std::min(start, last->start);
      end = std::max(end, last->start + last->count);
    }
    auto at = blocks_.erase(first, last);
    blocks_.insert(at, Block{start, end - start, 0});
    std::uint32_t offset = 0;
    for (auto& b : blocks_) b.offset = offset, offset += b.count;
  }

  bool empty() const { return blocks_.empty(); }
  // The values the table holds: one per address served.
  std::uint32_t size() const { return blocks_.empty() ? 0 : blocks_.back().offset + blocks_.back().count; }
  // The first address after the last block.
  std::uint32_t end() const { return blocks_.empty() ? 0 : blocks_.back().start + blocks_.back().count; }
  // In address order.
  const std::vector<Block>& blocks() const { return blocks_; }

  // Where the values of `address` .. address + count - 1 begin among the table's values; size() when any
  // of them is not served.
  std::uint32_t find(std::uint32_t address, std::uint32_t count) const {
    if (count == 0) return size();
    // The last block that starts at or before `address`.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), address,
                               [](std::uint32_t a, const Block& b) { return a < b.start; });
    if (it == blocks_.begin()) return size();
    --it;
    if (std::uint64_t{address} + count > std::uint64_t{it->start} + it->count) return size();
    return it->offset + (address - it->start);
  }

 private:
  std::vector<Block> blocks_;
};

// A table's layout with the values of one device; `Word` is const for a view that reads only.
template <class Word>
class TableView {
 public:
  TableView(const TableLayout& layout, std::span<Word> values) : layout_(&layout), values_(values) {}

  bool empty() const { return layout_->empty(); }
  const TableLayout& layout() const { return *layout_; }
  const std::vector<TableLayout::Block>& blocks() const { return layout_->blocks(); }
  std::span<Word> values(const TableLayout::Block& block) const { return values_.subspan(block.offset, block.count); }

  // The values at `address` .. address + count - 1, or an empty span when any of them is not served.
  std::span<Word> range(std::uint32_t address, std::uint32_t count) const {
    const auto at = layout_->find(address, count);
    if (at >= values_.size()) return {};
    return values_.subspan(at, count);
  }

  // Writes `values` from `address` on; values at addresses the table does not serve are left out.
  void write(std::uint32_t address, std::span<const std::uint16_t> values) const {
    auto whole = range(address, static_cast<std::uint32_t>(values.size()));
    if (!whole.empty()) {
      std::copy(values.begin(), values.end(), whole.begin());
      return;
    }
    for (std::uint32_t i = 0; i < values.size(); ++i)
      if (auto one = range(address + i, 1); !one.empty()) one[0] = values[i];
  }

 private:
  const TableLayout* layout_;
  std::span<Word> values_;
};

using DataTable = TableView<std::uint16_t>;
using ConstDataTable = TableView<const std::uint16_t>;

}  // namespace brimlet::device
