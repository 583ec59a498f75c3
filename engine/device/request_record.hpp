#pragma once

// One record per request a simulated device received, the same for the slave workspace (the "slave-log"
// event) and for `brimlet simulate` (its request log, fleet_requests): what was asked, what became of it,
// the values it wrote and the fault injected. Lifecycle lines of a server ("Server stopped") are records
// with function code 0.
//
// Thread safety: plain values and functions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device/device.hpp"
#include "engine/device/device_service.hpp"

namespace brimlet {

enum class RequestOutcome : std::uint8_t {
  ok,         // answered
  exception,  // answered with an exception
  dropped,    // carried out, never answered
  closed,     // the connection was closed in place of an answer
};
inline constexpr std::size_t kRequestOutcomes = 4;
std::string_view to_name(RequestOutcome outcome);  // "ok", "exception", "dropped", "closed"

struct SlaveLogEntry {
  std::uint64_t timestamp = 0;     // milliseconds since the Unix epoch
  std::uint8_t function_code = 0;  // 0 for lifecycle lines
  std::uint16_t address = 0;
  std::uint16_t quantity = 0;
  std::string message;
  std::uint8_t unit = 0;  // the unit id the request was addressed to
  RequestOutcome outcome = RequestOutcome::ok;
  std::uint8_t exception_code = 0;    // 0: none
  std::vector<std::uint16_t> values;  // what it wrote, as the table holds it afterwards (coils 0 or 1)
  const char* fault = nullptr;        // the fault injected, by its name; null: none
  std::uint32_t delay_us = 0;         // how long the answer was held back
};

// The record of a request the device service answered: `outcome` as serve() left it; the written values
// are read back from `device`. The message is left empty (request_message makes it).
void fill_record(SlaveLogEntry& entry, const device::Device& device, const device::Outcome& outcome,
                 std::uint64_t timestamp, std::uint8_t unit);

// The record of a request for a function the device does not serve: exception 1, "Refused: function N
// not served".
void fill_refused(SlaveLogEntry& entry, std::uint64_t timestamp, std::uint8_t unit, std::uint8_t function);

// The human-readable line of a request record ("Read holding regs 0..10 (10 words)", "Write rejected: addr
// 100 out of range"); `holding_end` is the first address after the device's holding registers.
std::string request_message(const SlaveLogEntry& entry, std::uint32_t holding_end);
void append_request_message(std::string& out, const SlaveLogEntry& entry, std::uint32_t holding_end);
std::uint32_t holding_end(const device::DeviceShape& shape);
inline std::uint32_t holding_end(const device::Device& device) { return holding_end(device.shape()); }

// The JSON object of the entry appended to `out`, its keys in the order timestamp, ("device" when given),
// function_code, address, quantity, message, unit, values, outcome, exception_code (null: none), fault
// (null: none), delay_ms. `message` replaces the entry's own when it is not empty.
void append_json(std::string& out, const SlaveLogEntry& entry, std::string_view device = {},
                 std::string_view message = {});

// A lifecycle line ("Server stopped", ...) stamped now.
SlaveLogEntry lifecycle_line(std::string message);

}  // namespace brimlet
