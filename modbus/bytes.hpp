#pragma once

// Big-endian field access for frame codecs. Callers check lengths first; these never do.

#include <cstddef>
#include <cstdint>

namespace brimlet::modbus::detail {

inline std::uint16_t load_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}

inline void store_be16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace brimlet::modbus::detail

#include <algorithm>
#include <span>

namespace brimlet::modbus::detail {

// Appends fields to a fixed buffer; once anything does not fit, finish() reports 0.
class Writer {
 public:
  Writer(std::span<std::uint8_t> out, std::size_t limit) : out_(out.first(std::min(out.size(), limit))) {}

  void u8(std::uint8_t v) {
    if (room(1)) out_[pos_++] = v;
  }
  void u16(std::uint16_t v) {
    if (room(2)) store_be16(&out_[pos_], v), pos_ += 2;
  }
  void bytes(std::span<const std::uint8_t> b) {
    if (room(b.size()))
      std::copy(b.begin(), b.end(), out_.begin() + static_cast<std::ptrdiff_t>(pos_)), pos_ += b.size();
  }
  std::size_t finish() const { return ok_ ? pos_ : 0; }

 private:
  bool room(std::size_t n) {
    ok_ = ok_ && out_.size() - pos_ >= n;
    return ok_;
  }
  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace brimlet::modbus::detail
