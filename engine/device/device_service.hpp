#pragma once

// The one request service of a simulated device: answers a decoded request from the device's tables,
// identification and server id, with the limits and exception codes of the Modbus application
// protocol. The function has been checked against the device's functions and the quantity and the
// address space by the protocol layer; this checks the addresses against the tables (exception 2 for
// anything in a gap or past a block) and the fields of the functions the layer passes on undecoded.
//
// Thread safety: none; the caller holds the device. Allocates nothing.

#include <cstdint>

#include "engine/device/device.hpp"
#include "modbus/server.hpp"

namespace brimlet::device {

// What a request did, for the request log.
struct Outcome {
  std::uint8_t function = 0;
  std::uint16_t address = 0;
  std::uint16_t quantity = 0;
  Area area = Area::holding;                // the table it read or wrote
  std::uint8_t exception = 0;               // 0: answered normally
  std::uint16_t written_address = 0;        // the values it wrote, in `area` after the request
  std::uint16_t written_count = 0;
};

modbus::ServiceReply serve(Device& device, const modbus::Request& request, Outcome& outcome);

// The function, address and quantity serve() would record for `request`, without serving it (a request
// that a fault answers in its place).
Outcome outline(const modbus::Request& request);

}  // namespace brimlet::device
