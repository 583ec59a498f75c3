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
  std::shared_ptr<const std::vector<Entry>> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = listeners_;
  }
  if (snapshot->empty()) return;
  nlohmann::json frame = {{"event", event}, {"payload", payload}};
  // Replace invalid UTF-8 (a device path, a system message) instead of failing the emission.
  auto text = std::make_shared<const std::string>(frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  for (const auto& entry : *snapshot) {
    try {
      entry.listener(text);
    } catch (...) {
      // A failing listener never fails the emitter.
    }
  }
}

}  // namespace brimlet
