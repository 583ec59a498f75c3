#pragma once

// Engine-to-interface events. An event is serialised once into its wire frame,
// {"event": name, "payload": {...}}, and handed to every listener.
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

class EventBus {
 public:
  using Frame = std::shared_ptr<const std::string>;
  using Listener = std::function<void(const Frame& frame)>;
  using Subscription = std::uint64_t;

  Subscription subscribe(Listener listener);
  void unsubscribe(Subscription id);

  // Cheap check so that producers of frequent events can skip building payloads nobody reads.
  bool has_listeners() const { return listener_count_.load(std::memory_order_relaxed) > 0; }

  // Emission never fails; with no listener it does nothing.
  void emit(std::string_view event, const nlohmann::json& payload);
  // The same with the payload already written as JSON text (for frequent events).
  void emit_serialized(std::string_view event, std::string_view payload_json);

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
