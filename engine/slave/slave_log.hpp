#pragma once

// The slave log: the request records of the device service (engine/device/request_record.hpp) and the
// lifecycle lines of the slave's servers, on their way to the "slave-log" event.

#include "engine/core/async/unbounded_queue.hpp"
#include "engine/device/request_record.hpp"

namespace brimlet {

using SlaveLogQueue = async::UnboundedQueue<SlaveLogEntry>;

}  // namespace brimlet
