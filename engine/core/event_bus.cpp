#include "engine/core/event_bus.hpp"

#include <algorithm>

namespace brimlet {

EventBus::Subscription EventBus::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>(*listeners_);
  Subscription id = next_id_++;
  next->push_back({id, std::move(listener)});
  listener_count_.store(next->size(), std::memory_order_relaxed);
  listeners_ = std::move(next);
  return id;
}

void EventBus::unsubscribe(Subscription id) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>(*listeners_);
  std::erase_if(*next, [id](const Entry& e) { return e.id == id; });
  listener_count_.store(next->size(), std::memory_order_relaxed);
  listeners_ = std::move(next);
}

void EventBus::emit(std::string_view event, const nlohmann::json& payload) {
  if (!has_listeners()) return;
  nlohmann::json frame = {{"event", event}, {"payload", payload}};
  // Replace invalid UTF-8 (a device path, a system message) instead of failing the emission.
  deliver(std::make_shared<const std::string>(frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void EventBus::emit_serialized(std::string_view event, std::string_view payload_json) {
  if (!has_listeners()) return;
  std::string frame;
  frame.reserve(payload_json.size() + event.size() + 24);
  frame += R"({"event":")";
  frame += event;
  frame += R"(","payload":)";
  frame += payload_json;
  frame += '}';
  deliver(std::make_shared<const std::string>(std::move(frame)));
}

void EventBus::deliver(const Frame& frame) {
  std::shared_ptr<const std::vector<Entry>> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = listeners_;
  }
  for (const auto& entry : *snapshot) {
    try {
      entry.listener(frame);
    } catch (...) {
      // A failing listener never fails the emitter.
    }
  }
}

}  // namespace brimlet
