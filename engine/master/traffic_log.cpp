#include "engine/master/traffic_log.hpp"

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

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_hex_byte(std::string& out, std::uint8_t byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

// Every line of a busy poll's traffic goes through here: digits from a table, not a formatted print.
void append_word(std::string& out, std::uint16_t word) {
  out += "0x";
  append_hex_byte(out, static_cast<std::uint8_t>(word >> 8));
  append_hex_byte(out, static_cast<std::uint8_t>(word & 0xFF));
}

}  // namespace

std::string render_word(std::uint16_t word) {
  std::string out;
  append_word(out, word);
  return out;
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
    out += '"';
    append_word(out, words[i]);
    out += '"';
  }
  return out + "]";
}

std::string render_bytes(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    if (i) out += ' ';
    append_hex_byte(out, bytes[i]);
  }
  if (bytes.size() > limit) out += " ...";
  return out;
}

}  // namespace brimlet
