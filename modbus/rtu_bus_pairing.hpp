#pragma once

// Tells requests from answers on an RTU line that is only listened to. An answer pairs with the request
// before it when the unit, the function and the length the request asks for match (and, when the
// listener knows which end sent each frame, when it came from the other end). A request is held back
// until its answer arrives, another request follows, or the response limit passes, so that it is
// reported once, already knowing whether it was answered; whatever arrives meanwhile queues behind it.
//
// Thread safety: one object per line, used by one thread at a time.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "modbus/rtu_bus_splitter.hpp"

namespace brimlet::modbus {

enum class BusFrameKind { request, response, exception, noise };

// Which end of a tapped line sent a frame; `unknown` on a line that is only listened to.
enum class BusSource : std::uint8_t { unknown, a, b };

struct BusFrame {
  BusFrameKind kind = BusFrameKind::noise;
  bool crc_ok = false;
  std::vector<std::uint8_t> bytes;  // the whole frame as heard
  BusSource source = BusSource::unknown;
  std::uint64_t first_byte_us = 0;
  std::uint64_t last_byte_us = 0;
  // A request: whether an answer came (false also for a broadcast, which expects none).
  bool answered = false;
  // An answer paired with its request: the request's bytes, and the time from its last byte to the
  // answer's first.
  std::vector<std::uint8_t> request;
  std::optional<std::uint64_t> latency_us;
};

// The size of the answer `request` (a whole RTU frame) asks for, or 0 when it can vary.
std::size_t rtu_answer_length(std::span<const std::uint8_t> request);

class RtuBusPairing {
 public:
  using Emit = std::function<void(BusFrame&&)>;

  RtuBusPairing(std::uint64_t response_limit_us, Emit emit)
      : response_limit_us_(response_limit_us), emit_(std::move(emit)) {}

  void add(const SplitFrame& frame, BusSource source);
  // Gives up on a request whose answer is overdue at `now_us`; call when the line is quiet.
  void expire(std::uint64_t now_us);
  // Reports everything held back (at the end of listening).
  void flush();

 private:
  bool answers_waiting(const SplitFrame& frame, BusSource source) const;
  void release();
  void deliver(BusFrame&& frame);

  std::uint64_t response_limit_us_;
  Emit emit_;
  std::optional<BusFrame> waiting_;  // the request whose answer is due
  std::deque<BusFrame> queued_;      // what arrived after it
};

}  // namespace brimlet::modbus
