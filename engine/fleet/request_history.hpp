#pragma once

// What a fleet keeps of the requests its devices received: the newest records of each device (a ring of
// kKeptRequests, for fleet_requests) and, per unit, counts by function code and outcome (fleet_status,
// /metrics). Nothing here grows with the number of requests.
//
// Thread safety: everything belongs to the fleet's loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/device/request_record.hpp"

namespace brimlet {

// A device keeps its last 16 requests in about 520 bytes once it has been polled (a written value takes
// two bytes more). The request log (--log) keeps them all.
inline constexpr std::size_t kKeptRequests = 16;

class RequestRing {
 public:
  // Keeps `entry`, in place of the oldest once the ring is full. Its message is not kept: it is made
  // again from the rest.
  void add(const SlaveLogEntry& entry);
  // The newest `count` records (of `unit` when given), oldest first, their messages empty.
  std::vector<SlaveLogEntry> newest(std::size_t count, std::optional<std::uint8_t> unit) const;

 private:
  // A record as kept: its fields packed, the fault by its kind.
  struct Kept {
    std::uint64_t timestamp = 0;
    std::unique_ptr<std::uint16_t[]> values;  // value_count of them
    std::uint32_t delay_us = 0;
    std::uint16_t address = 0, quantity = 0, value_count = 0;
    std::uint8_t function_code = 0, unit = 0, exception_code = 0;
    RequestOutcome outcome = RequestOutcome::ok;
    std::uint8_t fault = 0;  // 0: none; else the FaultKind + 1
  };

  std::unique_ptr<Kept[]> slots_;  // kKeptRequests of them, made with the first record
  std::uint8_t size_ = 0;
  std::uint8_t next_ = 0;  // once full: the oldest
};

struct FunctionCounts {
  struct Row {
    std::uint8_t function = 0;
    std::array<std::uint64_t, kRequestOutcomes> outcomes{};
  };
  std::vector<Row> rows;  // in the order the functions first came

  void count(std::uint8_t function, RequestOutcome outcome);
  // Every request counted.
  std::uint64_t total() const;
};

}  // namespace brimlet
