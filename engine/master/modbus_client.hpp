#pragma once

// The master's connection to one device (or bus): the protocol client behind its request lock, the
// word order for multi-register values, the request time limit, and the traffic sink.
//
// Thread safety: the request lock serialises every exchange on the line; log_traffic and
// set_traffic_channel may be called from any thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "engine/core/async/async_mutex.hpp"
#include "engine/core/modbus_enums.hpp"
#include "engine/core/modbus_value.hpp"
#include "engine/core/protocol_error.hpp"
#include "engine/core/records.hpp"
#include "engine/master/traffic_log.hpp"
#include "modbus/client.hpp"

namespace brimlet {

using ReadValues = std::vector<ModbusValue>;

class ModbusClient {
 public:
  ModbusClient(modbus::Client ctx, std::chrono::milliseconds timeout, Endianness endianness);

  std::chrono::milliseconds timeout() const { return timeout_; }
  Endianness endianness() const { return endianness_; }

  // Replaces (and releases) the current sender, if any. Entries are made only while `wanted` says
  // someone will see them (an interface listening for events).
  void set_traffic_channel(TrafficSink::Sender sender, std::function<bool()> wanted);

  // Closes the transport under the request lock. Callers ignore the outcome.
  boost::asio::awaitable<std::optional<ProtocolError>> disconnect();

  // One Float64 per tag, in tag order; NaN where a request failed. Adjacent tags of one area are read
  // in one request. Holds the request lock for the whole call.
  boost::asio::awaitable<ReadValues> read(const std::vector<ModbusTag>& tags);
  // Writes one value (the tag's scale is not applied). Holds the request lock for the whole call.
  boost::asio::awaitable<std::optional<ProtocolError>> write(const ModbusTag& tag, ModbusValue value);

  // The protocol client, for exchanges made under request_lock() (the bus scan).
  async::AsyncMutex& request_lock() { return request_lock_; }
  modbus::Client& protocol() { return ctx_; }

 private:
  async::AsyncMutex request_lock_;
  modbus::Client ctx_;  // guarded by request_lock_
  std::chrono::milliseconds timeout_;
  Endianness endianness_;
  // Records one entry, with the data `render` gives; never blocks, never fails; does nothing without
  // a sink or while nobody wants the entries.
  template <class Render>
  void log_traffic(const char* direction, std::uint8_t function_code, std::uint16_t address, const Render& render,
                   std::uint16_t length);

  std::mutex traffic_mutex_;
  std::optional<TrafficSink::Sender> traffic_tx_;
  std::function<bool()> traffic_wanted_;
};

}  // namespace brimlet
