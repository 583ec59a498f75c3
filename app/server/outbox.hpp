#pragma once

// What one WebSocket connection has yet to send, shaped into frames; no networking.
// - Command replies go out one per frame and are never dropped. A client that leaves more than
//   `replies` of them (or `reply_bytes`) unsent is not reading: push_reply reports the overflow and
//   the connection is to be closed. One reply larger than the byte limit still goes when it is alone.
// - Events are kept at most `events` (and `event_bytes`) deep: beyond that the oldest are dropped,
//   and the next frame with events starts with {"event":"events-dropped","payload":{"count":n}}.
// - Consecutive events go out as one frame {"events":[...]} of about `frame_bytes` at most; a lone
//   event as its own object {"event":...,"payload":...}. Replies and events keep their queued order.
//
// Thread safety: every member may be called from any thread. One writer at a time: a push that
// answers `wake` hands the writer's role to its caller, who then calls next_frame until it answers
// false. The outbox starts with that role taken (held until the connection can send): the first
// next_frame call takes it over.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/event_bus.hpp"

namespace brimlet {

struct OutboxLimits {
  std::size_t event_bytes = 4u << 20;
  std::size_t events = 10'000;
  std::size_t reply_bytes = 4u << 20;
  std::size_t replies = 10'000;
  std::size_t frame_bytes = 1u << 20;
};

class Outbox {
 public:
  enum class Pushed {
    queued,    // a writer is at work and will send it
    wake,      // the caller is now the writer
    overflow,  // too many replies unsent (push_reply only); nothing was queued
    closed,    // the outbox was closed; nothing was queued
  };

  explicit Outbox(OutboxLimits limits) : limits_(limits) {}

  Pushed push_reply(std::string frame);
  Pushed push_events(EventBus::Frame batch);

  // Replaces `out` with the next frame; false (and the writer's role given up) when nothing is waiting.
  bool next_frame(std::string& out);

  // Drops everything waiting and refuses what comes later.
  void close();

  // Events dropped and not yet reported.
  std::uint64_t dropped() const;

 private:
  Pushed wake_writer();  // under the lock

  const OutboxLimits limits_;
  mutable std::mutex mutex_;
  struct Reply {
    std::uint64_t seq;
    std::string frame;
  };
  struct Events {
    std::uint64_t seq;
    EventBus::Frame batch;
  };
  std::deque<Reply> replies_;
  std::deque<Events> events_;
  std::size_t reply_bytes_ = 0;
  std::size_t event_bytes_ = 0;
  std::size_t event_count_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t next_seq_ = 0;
  bool writer_active_ = true;
  bool closed_ = false;
};

// {"event":"events-dropped","payload":{"count":n}}
std::string events_dropped_event(std::uint64_t count);

}  // namespace brimlet
