#pragma once

// The traffic log: one record per Modbus request a master command sends and per read response it
// receives, carried to the interface as "traffic-log" events by one forwarder per connection.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json_fwd.hpp>

#include "engine/core/async/unbounded_queue.hpp"
#include "engine/core/event_bus.hpp"

namespace brimlet {

struct TrafficLogEntry {
  std::uint64_t timestamp = 0;
  std::string direction;  // "TX" or "RX"
  std::uint8_t function_code = 0;
  std::uint16_t address = 0;
  std::string data;
  std::uint16_t length = 0;
};

void to_json(nlohmann::json& j, const TrafficLogEntry& entry);
// The same JSON object, written straight into text; with `connection`, the name of the master
// connection it was logged on as its last key.
std::string to_json_text(const TrafficLogEntry& entry, std::string_view connection = {});

using TrafficSink = async::UnboundedQueue<TrafficLogEntry>;

// Emits every entry of the sink as "traffic-log" of the connection named `connection`, in order, until
// the sink's senders are all gone and what they queued is delivered.
void spawn_traffic_forwarder(const boost::asio::any_io_executor& executor, TrafficSink::Receiver receiver,
                             EventBus& events, std::string connection);

// Renderings of request and response data. A response shows at most this many of its values.
inline constexpr std::size_t kRenderedBits = 16;
inline constexpr std::size_t kRenderedWords = 8;
std::string render_bits(std::span<const std::uint16_t> bits, std::size_t limit);      // [1, 0, 1]
std::string render_words(std::span<const std::uint16_t> words, std::size_t limit);    // ["0x00EB", "0x0001"]
std::string render_word(std::uint16_t word);                                           // 0x00EB
std::string render_bytes(std::span<const std::uint8_t> bytes, std::size_t limit);     // 00 EB 01 (and "..." past limit)

}  // namespace brimlet
