#pragma once

// One frame heard on a monitored line as the user sees it: the fields of the frame's function in the
// forms of the traffic log, and the frame's JSON object and text line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus/rtu_bus_pairing.hpp"

namespace brimlet {

struct MonitorFrame {
  std::uint64_t time_us = 0;  // wall clock, microseconds since 1970, of the frame's first byte
  std::string kind;           // "request", "response", "exception", "noise"
  std::string side;           // with a tap: "A" or "B"; else empty
  std::optional<std::uint8_t> unit;
  std::optional<std::uint8_t> function;
  std::optional<std::uint16_t> address;
  std::optional<std::uint16_t> count;
  std::string data;
  bool crc_ok = false;
  bool answered = false;                  // a request: an answer came
  std::optional<std::uint64_t> latency_us;  // an answer: since its request's last byte
  std::vector<std::uint8_t> bytes;
};

MonitorFrame describe(modbus::BusFrame&& frame);

// {"time": ..., "kind": ..., "side": ..., "unit": ..., "function": ..., "address": ..., "count": ...,
//  "data": ..., "crcOk": ..., "latencyUs": ...}: keys without a value are left out.
std::string to_json_text(const MonitorFrame& frame);
// 12:04:05.123456 A request  unit 1 fc 3 addr 0 count 10 count=10
std::string to_line(const MonitorFrame& frame);

std::string hex_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace brimlet
