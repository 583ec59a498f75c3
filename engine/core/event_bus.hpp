#pragma once

// Engine-to-interface events. Each event is written once as its wire object,
// {"event": name, "payload": {...}}, and events travel in batches: a producer of frequent events
// gathers what it has into one EventBatch and emits it in one go; every listener gets the same batch.
//
// Thread safety: every member may be called from any thread. Listeners run on the emitting thread
// and must not block; a listener must not subscribe or unsubscribe from inside its call.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brimlet {

// Events in order, each as its wire object; the objects are joined by commas, so that
// "[" + objects() + "]" is a JSON array of them.
class EventBatch {
 public:
  // Appends one event; `write_payload(out)` appends the payload's JSON text to `out`.
  template <class WritePayload>
  void add(std::string_view event, WritePayload&& write_payload) {
    open(event);
    write_payload(objects_);
    close();
  }
  void add_serialized(std::string_view event, std::string_view payload_json);

  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::string& objects() const { return objects_; }
  // Room for about `bytes` of objects, to spare the string its regrowth.
  void reserve(std::size_t bytes) { objects_.reserve(bytes); }

 private:
  void open(std::string_view event);
  void close();

  std::string objects_;
  std::size_t count_ = 0;
};

class EventBus {
 public:
  using Frame = std::shared_ptr<const EventBatch>;
  using Listener = std::function<void(const Frame& batch)>;
  using Subscription = std::uint64_t;

  Subscription subscribe(Listener listener);
  void unsubscribe(Subscription id);

  // Cheap check so that producers of frequent events can skip building payloads nobody reads.
  bool has_listeners() const { return listener_count() > 0; }
  std::size_t listener_count() const { return listener_count_.load(std::memory_order_relaxed); }

  // Emission never fails; with no listener it does nothing. One event:
  void emit(std::string_view event, const nlohmann::json& payload);
  // The same with the payload already written as JSON text.
  void emit_serialized(std::string_view event, std::string_view payload_json);
  // Every event of `batch`, in order (nothing when it is empty).
  void emit_batch(EventBatch batch);

 private:
  void deliver(const Frame& frame);

  struct Entry {
    Subscription id;
    Listener listener;
  };
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Entry>> listeners_ = std::make_shared<std::vector<Entry>>();
  std::atomic<std::size_t> listener_count_{0};
  Subscription next_id_ = 1;
};

}  // namespace brimlet
