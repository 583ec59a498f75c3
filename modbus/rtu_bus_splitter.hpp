#pragma once

// Splits the bytes heard on an RTU line into frames without knowing who sent them. A frame ends at the
// length its function code implies for a request or for a response, whichever carries a valid CRC
// first; where the length is unknown, at 3.5 characters of silence (the caller says when that passes).
// Bytes that make no valid frame come out too: as a frame with a bad CRC when their length is the
// one a request or response of their function would have, otherwise as noise. Nothing is dropped.
//
// Thread safety: one object per line, used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace brimlet::modbus {

struct SplitFrame {
  enum class Kind { frame, bad_crc, noise };
  Kind kind = Kind::noise;
  std::span<const std::uint8_t> bytes;  // the whole frame, CRC included; valid during the callback
  // The readings under which the bytes make a frame of the right length (frame: with a valid CRC).
  // Both are set when a request and a response of that function look alike (writes of one value).
  bool as_request = false;
  bool as_response = false;
  std::uint64_t first_byte_us = 0;  // the times given with the bytes that started and ended the frame
  std::uint64_t last_byte_us = 0;
};

class RtuBusSplitter {
 public:
  using Emit = std::function<void(const SplitFrame&)>;

  explicit RtuBusSplitter(Emit emit) : emit_(std::move(emit)) {}

  // Bytes received at `time_us`; emits every frame they complete.
  void push(std::span<const std::uint8_t> bytes, std::uint64_t time_us);
  // The line has been silent for 3.5 characters: whatever is pending ends here.
  void silence();
  bool pending() const { return !buffer_.empty(); }

 private:
  void extract(bool at_silence);
  void emit(SplitFrame::Kind kind, std::size_t size, bool as_request, bool as_response);
  void emit_unframed(std::size_t size);

  Emit emit_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint64_t> times_;  // arrival time of each byte of buffer_
};

}  // namespace brimlet::modbus
