#pragma once

// Fault injection: the rules of one simulated device, read from its fleet file entry (or from
// fleet_set_faults), and what they make of one request. Each rule names a kind of fault, the share of
// the requests it hits, and optionally the function codes, registers and unit ids it is limited to.
//
// Thread safety: plain values and functions; a device's rules, counters and generator belong to the
// fleet's loop.

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/fleet/json_path.hpp"
#include "engine/sim/random.hpp"
#include "modbus/pdu.hpp"
#include "modbus/server.hpp"

namespace brimlet {

enum class FaultKind : std::uint8_t { exception, delay, drop, close, crc, split };
inline constexpr std::size_t kFaultKinds = 6;
std::string_view to_name(FaultKind kind);

struct RegisterRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
};

struct FaultRule {
  FaultKind kind = FaultKind::exception;
  double rate = 1.0;                       // share of the matching requests hit
  std::uint8_t code = 0;                   // exception: the code answered
  double delay_ms = 0;                     // delay: the fixed part
  double jitter_ms = 0;                    // delay: the largest random part added
  std::uint32_t after = 0;                 // close: requests a connection gets answered first
  std::optional<double> pause_ms;          // split: the silence between the parts (absent: from the line)
  std::vector<std::uint8_t> functions;     // empty: every function code
  std::optional<RegisterRange> registers;  // absent: every address
  std::vector<std::uint8_t> units;         // empty: every unit id of the device
  // When the rule is in force, in milliseconds since it was set (a fleet file's rules: since the start):
  // from `from_ms` on, for `for_ms` (absent: for good), again every `every_ms` (absent: once).
  double from_ms = 0;
  std::optional<double> for_ms;
  std::optional<double> every_ms;
  std::uint64_t after_requests = 0;  // matching requests let through first
};

// The rule as the fleet file writes it.
void to_json(nlohmann::json& j, const FaultRule& rule);

// What a device's rules are checked against beyond the schema.
struct FaultContext {
  bool serial = false;              // rtu or virtual; else tcp
  unsigned baud = 0;                // 0 when unknown (a virtual port)
  std::vector<std::uint8_t> units;  // the device's unit ids
};

// Reads a "faults" array that the schema accepted. Issues are placed relative to the array.
std::vector<FaultRule> read_fault_rules(const nlohmann::json& faults, const FaultContext& context,
                                        JsonIssues& issues);

// What a request asks for, as far as the filters look: its function code and the addresses it touches.
struct RequestScope {
  std::uint8_t function = 0;
  bool has_range = false;
  std::uint32_t start = 0;
  std::uint32_t count = 0;
};
RequestScope scope_of(const modbus::Request& request);

bool applies(const FaultRule& rule, std::uint8_t unit, const RequestScope& scope);

struct FaultCounters {
  std::uint64_t requests = 0;
  std::array<std::uint64_t, kFaultKinds> injected{};

  FaultCounters& operator+=(const FaultCounters& other);
};
// {"requests": n, "exception": n, "delay": n, "drop": n, "close": n, "crc": n, "split": n}
void to_json(nlohmann::json& j, const FaultCounters& counters);

// Where a device's rules stand: how long ago they were set, and the requests each rule has matched so far
// (one entry per rule; counted for "afterRequests").
struct RuleClock {
  double elapsed_ms = 0;
  std::span<std::uint64_t> matched;
};

// Whether `rule` is in force `elapsed_ms` after it was set, by its timing alone.
bool in_force(const FaultRule& rule, double elapsed_ms);

// What the rules make of one request.
struct FaultDecision {
  std::optional<modbus::ExceptionCode> exception;  // answered in place of serving the request
  modbus::ReplyPlan plan;                          // delay, drop, close; split_at is set from the frame
  bool split = false;
  bool corrupt_crc = false;
};

// Applies `rules` in order to one request to `unit`, counting it and every fault injected. A close rule
// counts the requests of one connection in `close_seen` (one entry per rule) and, past its "after",
// closes the connection instead of answering: nothing else is decided then. Rates draw from `random`. A
// rule out of force by its timing (`clock`) does nothing; its matching requests still count towards
// "afterRequests".
FaultDecision decide(std::span<const FaultRule> rules, std::uint8_t unit, const RequestScope& scope,
                     sim_random::Xorshift32& random, std::span<std::uint32_t> close_seen,
                     std::chrono::microseconds default_pause, FaultCounters& counters, RuleClock clock = {});

// The pause a split answer gets without "pauseMs": four times the 3.5-character gap, at least 10 ms.
std::chrono::microseconds default_split_pause(unsigned baud);

}  // namespace brimlet
