#pragma once

// Received bytes waiting to be decoded: the protocol loops read into space(), commit what arrived, look
// at data() and consume whole frames. Views into data() stay valid until the next space() call.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace brimlet::modbus::detail {

class RxBuffer {
 public:
  // `capacity` must exceed the largest frame, so that space() is never empty while a frame is partial.
  explicit RxBuffer(std::size_t capacity) : bytes_(capacity) {}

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
    return {bytes_.data() + end_, bytes_.size() - end_};
  }
  void commit(std::size_t n) { end_ += n; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace brimlet::modbus::detail
