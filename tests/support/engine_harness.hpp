#pragma once

// A whole engine on a private thread pool, driven by command name as the interface drives it, with
// every emitted event recorded.

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "engine/engine.hpp"

namespace brimlet::testing {

class EngineHarness {
 public:
  EngineHarness() : engine_(pool_->get_executor(), events_) {
    engine_.register_commands(table_);
    events_.subscribe([this](const EventBus::Frame& batch) {
      const std::string text = "[" + batch->objects() + "]";
      auto events = nlohmann::json::parse(text);
      auto as_written = nlohmann::ordered_json::parse(text);
      std::lock_guard lock(mutex_);
      for (auto& e : events) received_.push_back(std::move(e));
      for (auto& e : as_written) written_.push_back(std::move(e));
      changed_.notify_all();
    });
  }
  // Long-lived tasks (servers, forwarders) never finish by themselves: stop the pool, then destroy
  // what is left of them while the engine they refer to still exists.
  ~EngineHarness() {
    boost::asio::co_spawn(*pool_, engine_.close(), boost::asio::use_future).wait_for(std::chrono::seconds(5));
    pool_->stop();
    pool_->join();
    pool_.reset();
  }

  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return start(name, std::move(args)).get();
  }

  std::future<Reply> start(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    table_.invoke(name, std::move(args), [promise](Reply r) {
      // Tests read every result as a JSON value, however the command wrote it; the text stays for
      // tests of the text itself.
      if (!r.value_text.empty()) r.value = nlohmann::json::parse(r.value_text);
      promise->set_value(std::move(r));
    });
    return future;
  }

  // Payloads of the events named `name` received so far.
  std::vector<nlohmann::json> events(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& e : received_)
      if (e["event"] == name) out.push_back(e["payload"]);
    return out;
  }

  // Payloads of the events named `name`, their keys in the order the engine wrote them (a plain
  // nlohmann::json sorts its keys).
  std::vector<nlohmann::ordered_json> payloads_as_written(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : written_)
      if (e["event"] == name) out.push_back(e["payload"]);
    return out;
  }

  // Waits until at least `count` events named `name` arrived; returns them.
  std::vector<nlohmann::json> wait_events(const std::string& name, std::size_t count,
                                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const auto& e : received_) n += e["event"] == name;
      return n >= count;
    });
    lock.unlock();
    return events(name);
  }

  AppState& state() { return engine_.state(); }
  EngineContext& context() { return engine_.context(); }
  // Where commands beyond the engine's own (the app's) are added.
  CommandTable& table() { return table_; }
  boost::asio::thread_pool& pool() { return *pool_; }

 private:
  std::unique_ptr<boost::asio::thread_pool> pool_ = std::make_unique<boost::asio::thread_pool>(2);
  EventBus events_;
  Engine engine_;
  CommandTable table_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> received_;
  std::vector<nlohmann::ordered_json> written_;  // the same events, keys in the order written
};

// The keys of a JSON object in their order.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

}  // namespace brimlet::testing
