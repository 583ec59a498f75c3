#pragma once

// The master's connection to one device (or bus): the protocol client behind its request lock, the
// word order for multi-register values, how requests are sent (time limit, retries, pause before each
// request, the most registers one read asks for), the traffic sink, and how the connection comes back
// when its transport fails.
//
// Every request sent leaves a "TX" traffic entry (each retry too), and every failed one an "RX" entry
// saying why. A transport failure (the device closed
// or reset the connection, the serial line went away) makes the connection dead: its transport is
// closed, the loss is reported, and the next read or write opens a new transport to the same device
// before it does anything else, at most once per second while that keeps failing.
//
// Thread safety: the request lock serialises every exchange on the line and every reconnection;
// log_traffic, set_traffic_channel and known_dead may be called from any thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "engine/core/async/async_mutex.hpp"
#include "engine/core/modbus_enums.hpp"
#include "engine/core/modbus_value.hpp"
#include "engine/core/records.hpp"
#include "engine/core/result.hpp"
#include "engine/master/traffic_log.hpp"
#include "modbus/client.hpp"

namespace brimlet {

// What read gives: one value per tag (Float64, NaN where it was not obtained) and, beside each, the
// reason it was not obtained.
struct TagReads {
  std::vector<ModbusValue> values;
  std::vector<std::optional<std::string>> errors;
};

// The answer to a request beyond reads and writes: its function code and data, or the exception the
// device answered with.
struct OtherAnswer {
  std::uint8_t function = 0;
  modbus::Bytes data;
  std::optional<modbus::ExceptionCode> exception;
};
// Why an answer's data cannot answer the request that was sent; nothing when it can.
using AnswerCheck = std::function<std::optional<std::string>(std::span<const std::uint8_t> data)>;

// How a dead connection comes back. `open` makes a new transport to the same device, emitting the
// connection's usual events, or gives the reason it cannot; `lost` reports the failure that ended the
// old one. Without `open` a dead connection stays dead.
struct Redial {
  std::function<boost::asio::awaitable<Result<modbus::Client>>()> open;
  std::function<void(const std::string& reason)> lost;
};

class ModbusClient {
 public:
  ModbusClient(modbus::Client ctx, RequestSettings settings, Endianness endianness, Redial redial = {});

  const RequestSettings& settings() const { return settings_; }
  Endianness endianness() const { return endianness_; }

  // Replaces (and releases) the current sender, if any. Entries are made only while `wanted` says
  // someone will see them (an interface listening for events).
  void set_traffic_channel(TrafficSink::Sender sender, std::function<bool()> wanted);

  // Closes the transport under the request lock.
  boost::asio::awaitable<void> disconnect();

  // True once the transport has failed and no new one has been opened since.
  bool known_dead() const { return dead_.load(); }

  // One Float64 per tag, in tag order; NaN where a request failed, with the reason. Adjacent tags of
  // one area are read in one request, as far as one request may go. Fails only when the connection is
  // dead and cannot be opened again ("Connection lost: " and the reason). Holds the request lock for
  // the whole call.
  boost::asio::awaitable<Result<TagReads>> read(const std::vector<ModbusTag>& tags);
  // Writes one value (the tag's scale is not applied); the failure is the command's error text. Holds
  // the request lock for the whole call.
  boost::asio::awaitable<Status> write(const ModbusTag& tag, ModbusValue value);

  // One request of a function beyond reads and writes (mask write, diagnostics, a raw request, ...),
  // logged like them: "TX" with the request's data, "RX" with the answer's or why it failed; `check`
  // refuses answers that cannot be right. An exception is an answer; the failure is the command's error
  // text ("Timeout: ...", "Protocol error: ...", "Connection lost: ..."). Holds the request lock for
  // the whole call.
  boost::asio::awaitable<Result<OtherAnswer>> exchange(modbus::OtherRequest request, std::uint16_t address,
                                                       AnswerCheck check = {});

  // The protocol client, for exchanges made under request_lock() (the bus scan).
  async::AsyncMutex& request_lock() { return request_lock_; }
  modbus::Client& protocol() { return ctx_; }

 private:
  // Records one entry, with the data `render` gives; never blocks, never fails; does nothing without
  // a sink or while nobody wants the entries.
  template <class Render>
  void log_traffic(const char* direction, std::uint8_t function_code, std::uint16_t address, const Render& render,
                   std::uint16_t length);
  // The "RX" entry of a failed request, and the end of the connection when the failure ended it.
  void note_failure(std::uint8_t function_code, std::uint16_t address, const modbus::Outcome<modbus::Response>& outcome);
  // Sends one request: waits out the pause the settings ask for, logs "TX" with `data` and `length`,
  // and tries again after a timeout or an unusable answer as many times as the settings allow.
  boost::asio::awaitable<modbus::Outcome<modbus::Response>> send_request(const modbus::Request& request,
                                                                    std::uint16_t address, const std::string& data,
                                                                    std::uint16_t length);
  boost::asio::awaitable<void> pause_before_request();
  // Opens a new transport when the connection is dead; the failure text when that cannot be done now.
  boost::asio::awaitable<std::optional<std::string>> revive();

  async::AsyncMutex request_lock_;
  modbus::Client ctx_;  // guarded by request_lock_
  RequestSettings settings_;
  Endianness endianness_;
  std::optional<std::chrono::steady_clock::time_point> quiet_since_;  // end of the last exchange; request_lock_

  Redial redial_;
  std::atomic<bool> dead_{false};
  std::string dead_reason_;                                           // guarded by request_lock_
  std::optional<std::chrono::steady_clock::time_point> last_redial_;  // guarded by request_lock_

  std::mutex traffic_mutex_;
  std::optional<TrafficSink::Sender> traffic_tx_;
  std::function<bool()> traffic_wanted_;
};

}  // namespace brimlet
