#include "modbus/rtu_bus_pairing.hpp"

#include <algorithm>

#include "modbus/bytes.hpp"

namespace brimlet::modbus {

std::size_t rtu_answer_length(std::span<const std::uint8_t> request) {
  if (request.size() < 4) return 0;
  auto quantity_at = [&](std::size_t at) -> std::size_t {
    return request.size() >= at + 2 ? detail::load_be16(&request[at]) : 0;
  };
  switch (request[1]) {
    case 1:
    case 2:
      return request.size() == 8 ? 5 + (quantity_at(4) + 7) / 8 : 0;
    case 3:
    case 4:
      return request.size() == 8 ? 5 + 2 * quantity_at(4) : 0;
    case 5:
    case 6:
    case 15:
    case 16:
      return 8;
    case 7:
      return 5;
    case 8:
      return request.size();  // an echo
    case 11:
      return 8;
    case 23:
      return request.size() >= 13 ? 5 + 2 * quantity_at(4) : 0;
    default:
      return 0;
  }
}

bool RtuBusPairing::answers_waiting(const SplitFrame& frame, BusSource source) const {
  if (!waiting_ || frame.bytes.size() < 2) return false;
  const auto& request = waiting_->bytes;
  if (source != BusSource::unknown && source == waiting_->source) return false;
  if (frame.bytes[0] != request[0] || (frame.bytes[1] & 0x7F) != request[1]) return false;
  if (frame.bytes[1] & 0x80) return true;
  auto expected = rtu_answer_length(request);
  return expected == 0 || expected == frame.bytes.size();
}

void RtuBusPairing::add(const SplitFrame& split, BusSource source) {
  BusFrame frame;
  frame.crc_ok = split.kind == SplitFrame::Kind::frame;
  frame.bytes.assign(split.bytes.begin(), split.bytes.end());
  frame.source = source;
  frame.first_byte_us = split.first_byte_us;
  frame.last_byte_us = split.last_byte_us;

  if (split.kind == SplitFrame::Kind::noise) return deliver(std::move(frame));
  bool exception = split.as_response && (split.bytes[1] & 0x80);
  if (split.kind == SplitFrame::Kind::bad_crc) {
    // A damaged frame pairs with nothing; the request it may answer stays unanswered.
    bool looks_answer = split.as_response && (!split.as_request || waiting_);
    frame.kind = exception ? BusFrameKind::exception : looks_answer ? BusFrameKind::response : BusFrameKind::request;
    return deliver(std::move(frame));
  }

  // A request and its answer look alike for the writes of one value: the answer is the one that
  // matches the request that is waiting.
  bool answer = (split.as_response && !split.as_request) || (split.as_response && answers_waiting(split, source));
  if (!answer) {
    frame.kind = BusFrameKind::request;
    if (waiting_) release();
    if (frame.bytes[0] == 0) return emit_(std::move(frame));  // a broadcast expects no answer
    waiting_ = std::move(frame);
    return;
  }
  frame.kind = exception ? BusFrameKind::exception : BusFrameKind::response;
  if (answers_waiting(split, source)) {
    frame.request = waiting_->bytes;
    frame.latency_us = frame.first_byte_us >= waiting_->last_byte_us ? frame.first_byte_us - waiting_->last_byte_us : 0;
    waiting_->answered = true;
    release();
    emit_(std::move(frame));
    return;
  }
  deliver(std::move(frame));
}

void RtuBusPairing::expire(std::uint64_t now_us) {
  if (waiting_ && now_us >= waiting_->last_byte_us + response_limit_us_) release();
}

void RtuBusPairing::flush() {
  if (waiting_) release();
}

void RtuBusPairing::deliver(BusFrame&& frame) {
  if (waiting_)
    queued_.push_back(std::move(frame));
  else
    emit_(std::move(frame));
}

// Reports the waiting request as it stands, then what queued behind it (never a request: a request
// releases the one before it).
void RtuBusPairing::release() {
  if (waiting_) {
    auto request = std::move(*waiting_);
    waiting_.reset();
    emit_(std::move(request));
  }
  while (!queued_.empty()) {
    auto next = std::move(queued_.front());
    queued_.pop_front();
    emit_(std::move(next));
  }
}

}  // namespace brimlet::modbus
