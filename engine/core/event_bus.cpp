#include "engine/core/event_bus.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brimlet {

void EventBatch::open(std::string_view event) {
  if (count_ != 0) objects_ += ',';
  // Event names are ours: plain words that need no escaping.
  objects_ += R"({"event":")";
  objects_ += event;
  objects_ += R"(","payload":)";
}

void EventBatch::close() {
  objects_ += '}';
  ++count_;
}

void EventBatch::add_serialized(std::string_view event, std::string_view payload_json) {
  add(event, [payload_json](std::string& out) { out += payload_json; });
}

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
  // Replace invalid UTF-8 (a device path, a system message) instead of failing the emission.
  emit_serialized(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void EventBus::emit_serialized(std::string_view event, std::string_view payload_json) {
  if (!has_listeners()) return;
  EventBatch batch;
  batch.reserve(payload_json.size() + event.size() + 24);
  batch.add_serialized(event, payload_json);
  emit_batch(std::move(batch));
}

void EventBus::emit_batch(EventBatch batch) {
  if (batch.empty() || !has_listeners()) return;
  deliver(std::make_shared<const EventBatch>(std::move(batch)));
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
