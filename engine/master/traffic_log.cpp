#include "engine/master/traffic_log.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/core/json_write.hpp"
#include "engine/core/spawn.hpp"

namespace brimlet {

namespace asio = boost::asio;

void to_json(nlohmann::json& j, const TrafficLogEntry& e) {
  j = nlohmann::json{{"timestamp", e.timestamp}, {"direction", e.direction}, {"function_code", e.function_code},
                     {"address", e.address},     {"data", e.data},           {"length", e.length}};
}

std::string to_json_text(const TrafficLogEntry& e, std::string_view connection) {
  std::string out;
  out.reserve(96 + e.data.size() + connection.size());
  json_write::Object object(out);
  object
      .number("timestamp", e.timestamp)
      .string("direction", e.direction)
      .number("function_code", e.function_code)
      .number("address", e.address)
      .string("data", e.data)
      .number("length", e.length);
  if (!connection.empty()) object.string("connection", connection);
  object.end();
  return out;
}

namespace {

asio::awaitable<void> forward(TrafficSink::Receiver receiver, EventBus& events, std::string connection) {
  std::vector<TrafficLogEntry> batch;
  while (co_await receiver.receive_all(batch)) {
    if (events.has_listeners()) {
      EventBatch out;
      for (const auto& entry : batch)
        out.add("traffic-log", [&](std::string& text) { text += to_json_text(entry, connection); });
      events.emit_batch(std::move(out));
    }
    batch.clear();
  }
}

}  // namespace

void spawn_traffic_forwarder(const asio::any_io_executor& executor, TrafficSink::Receiver receiver, EventBus& events,
                             std::string connection) {
  spawn_task(executor, forward(std::move(receiver), events, std::move(connection)), "traffic forwarder");
}

std::string render_word(std::uint16_t word) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(word));
  return buf;
}

std::string render_bits(std::span<const std::uint16_t> bits, std::size_t limit) {
  std::string out = "[";
  for (std::size_t i = 0; i < bits.size() && i < limit; ++i) {
    if (i) out += ", ";
    out += bits[i] ? '1' : '0';
  }
  return out + "]";
}

std::string render_words(std::span<const std::uint16_t> words, std::size_t limit) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size() && i < limit; ++i) {
    if (i) out += ", ";
    out += '"' + render_word(words[i]) + '"';
  }
  return out + "]";
}

std::string render_bytes(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(bytes[i]));
    if (i) out += ' ';
    out += buf;
  }
  if (bytes.size() > limit) out += " ...";
  return out;
}

}  // namespace brimlet
