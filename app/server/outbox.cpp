#include "app/server/outbox.hpp"

#include <limits>
#include <vector>

#include "engine/core/json_write.hpp"

namespace brimlet {

std::string events_dropped_event(std::uint64_t count) {
  std::string out = R"({"event":"events-dropped","payload":{"count":)";
  json_write::number(out, count);
  out += "}}";
  return out;
}

Outbox::Pushed Outbox::wake_writer() {
  if (writer_active_) return Pushed::queued;
  writer_active_ = true;
  return Pushed::wake;
}

Outbox::Pushed Outbox::push_reply(std::string frame) {
  std::lock_guard lock(mutex_);
  if (closed_) return Pushed::closed;
  if (!replies_.empty() && (replies_.size() >= limits_.replies || reply_bytes_ + frame.size() > limits_.reply_bytes))
    return Pushed::overflow;
  reply_bytes_ += frame.size();
  replies_.push_back({next_seq_++, std::move(frame)});
  return wake_writer();
}

Outbox::Pushed Outbox::push_events(EventBus::Frame batch) {
  if (!batch || batch->empty()) return Pushed::queued;
  std::lock_guard lock(mutex_);
  if (closed_) return Pushed::closed;
  event_bytes_ += batch->objects().size();
  event_count_ += batch->count();
  events_.push_back({next_seq_++, std::move(batch)});
  // Oldest first; the newest batch stays even when it alone is over the limits.
  while (events_.size() > 1 && (event_count_ > limits_.events || event_bytes_ > limits_.event_bytes)) {
    const auto& oldest = *events_.front().batch;
    dropped_ += oldest.count();
    event_count_ -= oldest.count();
    event_bytes_ -= oldest.objects().size();
    events_.pop_front();
  }
  return wake_writer();
}

bool Outbox::next_frame(std::string& out) {
  std::vector<EventBus::Frame> batches;
  std::uint64_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    const bool reply_first = !replies_.empty() && (events_.empty() || replies_.front().seq < events_.front().seq);
    if (closed_ || (events_.empty() && !reply_first && dropped_ == 0)) {
      writer_active_ = false;
      return false;
    }
    if (reply_first) {
      out = std::move(replies_.front().frame);
      reply_bytes_ -= out.size();
      replies_.pop_front();
      return true;
    }
    // The events queued before the next reply, as much of them as fits one frame (at least one batch).
    const std::uint64_t before = replies_.empty() ? std::numeric_limits<std::uint64_t>::max() : replies_.front().seq;
    std::size_t bytes = 0;
    while (!events_.empty() && events_.front().seq < before) {
      const auto& next = events_.front().batch;
      if (!batches.empty() && bytes + next->objects().size() > limits_.frame_bytes) break;
      bytes += next->objects().size();
      event_bytes_ -= next->objects().size();
      event_count_ -= next->count();
      batches.push_back(next);
      events_.pop_front();
    }
    dropped = std::exchange(dropped_, 0);
  }

  // Composed outside the lock: emitters never wait for the copy.
  out.clear();
  if (batches.empty()) {
    out = events_dropped_event(dropped);
    return true;
  }
  if (dropped == 0 && batches.size() == 1 && batches.front()->count() == 1) {
    out = batches.front()->objects();
    return true;
  }
  std::size_t bytes = 16;
  for (const auto& b : batches) bytes += b->objects().size() + 1;
  out.reserve(bytes + (dropped != 0 ? 64 : 0));
  out += R"({"events":[)";
  bool first = true;
  if (dropped != 0) {
    out += events_dropped_event(dropped);
    first = false;
  }
  for (const auto& b : batches) {
    if (!first) out += ',';
    out += b->objects();
    first = false;
  }
  out += "]}";
  return true;
}

void Outbox::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  replies_.clear();
  events_.clear();
  reply_bytes_ = event_bytes_ = event_count_ = 0;
  dropped_ = 0;
}

std::uint64_t Outbox::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace brimlet
