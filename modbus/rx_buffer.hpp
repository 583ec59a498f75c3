#pragma once

// Received bytes waiting to be decoded: the protocol loops read into space(), commit what arrived, look
// at data() and consume whole frames. Views into data() stay valid until the next space() call.
//
// A buffer given a larger `grow_to` starts small and doubles, up to that size, whenever a read filled
// all the space it was offered: a server with many idle connections keeps little per connection, and a
// peer that pipelines is still read in large pieces.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace brimlet::modbus::detail {

class RxBuffer {
 public:
  // `capacity` must exceed the largest frame, so that space() is never empty while a frame is partial.
  explicit RxBuffer(std::size_t capacity, std::size_t grow_to = 0)
      : bytes_(capacity), grow_to_(std::max(capacity, grow_to)) {}

  std::span<const std::uint8_t> data() const { return {bytes_.data() + begin_, end_ - begin_}; }
  bool empty() const { return begin_ == end_; }
  void consume(std::size_t n) { begin_ += n; }
  void clear() { begin_ = end_ = 0; }

  std::span<std::uint8_t> space() {
    if (begin_ == end_) {
      begin_ = end_ = 0;
    } else if (begin_ > 0 && bytes_.size() - end_ < bytes_.size() / 2) {
      std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (filled_ && bytes_.size() < grow_to_) bytes_.resize(std::min(2 * bytes_.size(), grow_to_));
    filled_ = false;
    return {bytes_.data() + end_, bytes_.size() - end_};
  }
  void commit(std::size_t n) {
    end_ += n;
    filled_ = end_ == bytes_.size();
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t grow_to_;
  bool filled_ = false;  // the last read took all the space there was
};

}  // namespace brimlet::modbus::detail
