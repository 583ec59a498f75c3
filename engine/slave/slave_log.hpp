#pragma once

// One line of the slave log: a request the slave served, or a lifecycle line of its server.

#include <cstdint>
#include <string>

#include "engine/core/async/unbounded_queue.hpp"

namespace brimlet {

struct SlaveLogEntry {
  std::uint64_t timestamp = 0;
  std::uint8_t function_code = 0;  // 0 for lifecycle lines
  std::uint16_t address = 0;
  std::uint16_t quantity = 0;
  std::string message;
};

// The JSON object of the entry appended to `out`, its keys in the order timestamp, function_code,
// address, quantity, message (the "slave-log" payload, made for every request).
void append_json(std::string& out, const SlaveLogEntry& entry);

// A lifecycle line ("Server stopped", ...) stamped now.
SlaveLogEntry lifecycle_line(std::string message);

using SlaveLogQueue = async::UnboundedQueue<SlaveLogEntry>;

}  // namespace brimlet
