#pragma once

// How the fleet answers one TCP connection or serial line: it finds the unit a request is addressed to
// (none: the server loop answers 0x0B on TCP and stays silent on a serial line), lets the unit's fault
// rules decide, serves the request unless a fault answers in its place, and carries out the faults on
// the answer: a delay, no answer, a closed connection, a corrupted CRC, a frame split by a pause.
//
// Thread safety: a session belongs to the task serving its connection or line, on the fleet's loop.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fleet/fleet_device.hpp"
#include "modbus/server.hpp"

namespace brimlet {

class FleetSession : public std::enable_shared_from_this<FleetSession> {
 public:
  // The responder of a new connection or line to `endpoint`, which must outlive it.
  static modbus::Responder responder(const FleetEndpoint& endpoint);

  explicit FleetSession(const FleetEndpoint& endpoint);

 private:
  modbus::Service* route(std::uint8_t unit);
  modbus::ServiceReply serve(const modbus::Request& request);
  modbus::ReplyPlan before_reply(std::span<std::uint8_t> frame);
  std::span<std::uint32_t> close_counts(const FleetDevice& device);

  // Requests a connection carried, per close rule of a device's current rule list.
  struct CloseCounts {
    const FleetDevice* device;
    std::uint64_t generation;
    std::vector<std::uint32_t> seen;
  };

  const FleetEndpoint& endpoint_;
  modbus::Service service_;
  FleetUnit* current_ = nullptr;  // the unit of the request being answered
  std::chrono::steady_clock::time_point last_request_{};
  FaultDecision pending_;  // what the faults decided for it
  std::vector<CloseCounts> close_;
};

}  // namespace brimlet
