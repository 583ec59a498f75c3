#pragma once

// The slave's request service: the device service on the register store, which answers read holding
// registers (3), write single register (6) and write multiple registers (16) and refuses a read or
// write that passes the end of the store with Illegal Data Address; with a template, also the tables
// and function codes the template declares. Every other function is refused with Illegal Function. Every request is recorded on the slave log, refused or not ("Refused:
// function N not served" for the other functions). Which unit identifiers reach it is the server's
// business (slave_servers.hpp).
//
// The log entry is the device's request record (engine/device/request_record.hpp) with its message.
//
// Thread safety: copies are used concurrently from many connection tasks; each call takes the store's
// mutex for its duration and puts its log entry on the queue while still holding it, so the log
// follows the order in which requests touched the store. Entries are made only while `wanted` says
// someone will see them (an interface listening for events); without it, always.

#include <functional>

#include "engine/slave/slave_log.hpp"
#include "engine/slave/slave_state.hpp"
#include "modbus/server.hpp"

namespace brimlet {

class SlaveService {
 public:
  SlaveService(SharedSlaveState state, SlaveLogQueue::Sender log_tx, std::function<bool()> wanted = {});

  // Gives `serve` the function codes the device answers, when they may have changed since `seen`: the
  // server refuses the others before looking at their fields.
  void refresh(modbus::Service& serve, std::uint64_t& seen) const;

  // Answers `request`, addressed to `unit` (recorded in its log entry).
  modbus::ServiceReply call(const modbus::Request& request, std::uint8_t unit = 0) const;
  modbus::ServiceReply operator()(const modbus::Request& request) const { return call(request); }

  const SharedSlaveState& state() const { return state_; }
  // The same service, log and all, on another unit's store.
  SlaveService on(SharedSlaveState state) const {
    SlaveService other = *this;
    other.state_ = std::move(state);
    return other;
  }

 private:
  bool logging() const;

  SharedSlaveState state_;
  SlaveLogQueue::Sender log_tx_;
  std::function<bool()> wanted_;
};

}  // namespace brimlet
