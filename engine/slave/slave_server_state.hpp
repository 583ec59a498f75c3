#pragma once

// The contents of the slave slot: the current slave server and the virtual serial port. Guarded by the
// slot's asynchronous mutex (AppState::slave).

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/async/stop_handle.hpp"
#include "engine/core/unique_fd.hpp"
#include "engine/slave/connection_count.hpp"
#include "engine/slave/slave_log.hpp"
#include "engine/slave/slave_runtime.hpp"
#include "engine/slave/slave_state.hpp"
#include "engine/slave/slave_units.hpp"

namespace brimlet {

struct SlaveServerState {
  // Set up once with the state and never replaced, so it may be read without the lock. First, so that it
  // goes last: the tasks on it hold parts of the members below.
  SlaveRuntime runtime;

  std::optional<std::string> virtual_path;        // path of the virtual port's terminal end
  UniqueFd virtual_fd;                            // the terminal end, kept open while the virtual slave is current
  SharedSlaveState store;                         // empty exactly when no slave runs
  std::optional<std::uint8_t> own_unit;           // the unit id given at start; none: every unit id
  std::shared_ptr<SlaveUnits> units;              // the units behind the port, shared with its connections
  std::shared_ptr<ConnectionCount> clients;       // the connections of a TCP slave; empty on a serial line
  std::optional<async::StopSource> stop_tx;       // dropping it ends the current server task
  std::optional<async::StopToken> server_ended;   // completes once that task has closed its connections

  // The unit id of the slave's own store in a unit list: the one it was started with, else 1.
  std::uint8_t own_id() const { return own_unit.value_or(1); }

  // Whether `unit` names another listed unit than the slave's own.
  bool is_added(std::optional<std::uint8_t> unit) const {
    return unit && units && units->listed() && *unit != own_id() && units->find(*unit) != nullptr;
  }

  // The store a command addressed to `unit` works on: the slave's own without a unit, or without a
  // unit list (it answers every unit then); with a list, the listed unit's, or none.
  SharedSlaveState store_for(std::optional<std::uint8_t> unit) const {
    if (!store || !unit || !units || !units->listed()) return store;
    return units->find(*unit);
  }
};

}  // namespace brimlet
