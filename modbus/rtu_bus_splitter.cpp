#include "modbus/rtu_bus_splitter.hpp"

#include "modbus/rtu_frame.hpp"

namespace brimlet::modbus {
namespace {

// Bytes kept waiting for a frame to end, beyond which the oldest are given up as noise: a line that
// never falls silent and never carries a valid frame must not grow the buffer without bound.
constexpr std::size_t kMaxPending = 2 * kMaxRtuFrame;

struct FrontFrame {
  enum class Status { complete, wait, bad } status = Status::bad;
  std::size_t size = 0;
  bool as_request = false;
  bool as_response = false;
};

// The frame at the front of `bytes`, read both as a request and as a response. At silence a frame of
// unknown length ends with the bytes, and one still short of its length never completes.
FrontFrame front_frame(std::span<const std::uint8_t> bytes, bool at_silence) {
  FrontFrame front;
  if (bytes.size() < 2) {
    front.status = at_silence ? FrontFrame::Status::bad : FrontFrame::Status::wait;
    return front;
  }
  bool waiting = false;
  std::size_t best = 0;
  bool best_request = false, best_response = false;
  auto consider = [&](std::size_t size, bool request) {
    if (best != 0 && size > best) return;
    if (size < best || best == 0) best_request = best_response = false;
    best = size;
    (request ? best_request : best_response) = true;
  };
  for (bool request : {true, false}) {
    long length = rtu_expected_length(bytes, request ? RtuSide::request : RtuSide::response);
    if (length == 0) {
      waiting = true;
    } else if (length < 0) {
      if (!at_silence)
        waiting = true;
      else if (bytes.size() >= kMinRtuFrame && bytes.size() <= kMaxRtuFrame && rtu_crc_matches(bytes))
        consider(bytes.size(), request);
    } else if (static_cast<std::size_t>(length) <= kMaxRtuFrame) {
      auto size = static_cast<std::size_t>(length);
      if (bytes.size() < size)
        waiting = true;
      else if (rtu_crc_matches(bytes.first(size)))
        consider(size, request);
    }
  }
  if (best != 0) return {FrontFrame::Status::complete, best, best_request, best_response};
  front.status = waiting && !at_silence ? FrontFrame::Status::wait : FrontFrame::Status::bad;
  return front;
}

}  // namespace

void RtuBusSplitter::push(std::span<const std::uint8_t> bytes, std::uint64_t time_us) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  times_.insert(times_.end(), bytes.size(), time_us);
  extract(false);
}

void RtuBusSplitter::silence() { extract(true); }

void RtuBusSplitter::extract(bool at_silence) {
  while (!buffer_.empty()) {
    std::span<const std::uint8_t> bytes(buffer_);
    auto front = front_frame(bytes, at_silence);
    if (front.status == FrontFrame::Status::complete) {
      emit(SplitFrame::Kind::frame, front.size, front.as_request, front.as_response);
      continue;
    }
    if (front.status == FrontFrame::Status::wait && bytes.size() <= kMaxPending) return;
    // The front makes no frame: it ends where the next valid frame starts.
    std::size_t next = 1;
    while (next + kMinRtuFrame <= bytes.size() &&
           front_frame(bytes.subspan(next), at_silence).status != FrontFrame::Status::complete)
      ++next;
    if (next + kMinRtuFrame <= bytes.size()) {
      emit_unframed(next);
    } else if (at_silence) {
      emit_unframed(bytes.size());
    } else if (bytes.size() > kMaxPending) {
      emit_unframed(bytes.size() - kMaxRtuFrame);
    } else {
      return;  // the next frame may still be arriving
    }
  }
}

void RtuBusSplitter::emit_unframed(std::size_t size) {
  std::span<const std::uint8_t> bytes(buffer_.data(), size);
  bool as_request = false, as_response = false;
  if (size >= kMinRtuFrame) {
    as_request = rtu_expected_length(bytes, RtuSide::request) == static_cast<long>(size);
    as_response = rtu_expected_length(bytes, RtuSide::response) == static_cast<long>(size);
  }
  emit(as_request || as_response ? SplitFrame::Kind::bad_crc : SplitFrame::Kind::noise, size, as_request,
       as_response);
}

void RtuBusSplitter::emit(SplitFrame::Kind kind, std::size_t size, bool as_request, bool as_response) {
  SplitFrame frame{kind, std::span<const std::uint8_t>(buffer_.data(), size), as_request, as_response, times_[0],
                   times_[size - 1]};
  emit_(frame);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
  times_.erase(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace brimlet::modbus
