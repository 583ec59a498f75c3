#pragma once

// What a fleet keeps of the requests its devices received: the newest records of each device (a ring of
// kKeptRequests, for fleet_requests) and, per unit, counts by function code and outcome (fleet_status,
// /metrics). Nothing here grows with the number of requests.
//
// Thread safety: everything belongs to the fleet's loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/device/request_record.hpp"

namespace brimlet {

// A record takes about 100 bytes: 16 a device is 1.6 kB once it has been polled that often. The request
// log (--log) keeps them all.
inline constexpr std::size_t kKeptRequests = 16;

class RequestRing {
 public:
  // The slot of a new record: a fresh one until the ring is full, then the oldest, whose buffers are reused.
  SlaveLogEntry& next();
  // The newest `count` records (of `unit` when given), oldest first.
  std::vector<const SlaveLogEntry*> newest(std::size_t count, std::optional<std::uint8_t> unit) const;

 private:
  std::vector<SlaveLogEntry> slots_;
  std::size_t next_ = 0;  // once full: the oldest
};

struct FunctionCounts {
  struct Row {
    std::uint8_t function = 0;
    std::array<std::uint64_t, kRequestOutcomes> outcomes{};
  };
  std::vector<Row> rows;  // in the order the functions first came

  void count(std::uint8_t function, RequestOutcome outcome);
};

}  // namespace brimlet
