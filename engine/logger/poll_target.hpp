#pragma once

// What a recording polls: one device, how to reach it, what to read from it and how often. Read from a
// saved connection profile (the interface's: {"name", "transport", "tcp", "rtu", "blocks", "view"}), a
// workspace file ({"devices": [profile, ...]}), or a template's register map.
//
// Thread safety: pure functions.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/records.hpp"
#include "engine/core/result.hpp"
#include "engine/logger/log_format.hpp"
#include "engine/sim/profile.hpp"

namespace brimlet {

struct PollTarget {
  std::string name;
  bool serial = false;
  std::string host;  // TCP
  std::uint16_t port = 502;
  RtuSerialConfig line;  // RTU
  std::uint8_t unit = 1;
  RequestSettings requests;
  Endianness endianness = Endianness::big;
  std::chrono::milliseconds every{1000};
  std::vector<ModbusTag> tags;
  std::vector<LoggedColumn> columns;  // one per tag
};

// The read blocks of a profile ([{"name", "address", "quantity", "type", "area", "endianness", "scale"}])
// as tags and columns, one per element, named as the interface names them ("Voltage_2999"); a block
// of one element keeps the block's name.
Status add_blocks(const nlohmann::json& blocks, PollTarget& target);

// A template's quantities, named as the template names them, with their units.
void add_template(const SimDeviceProfile& profile, PollTarget& target);

// The devices of a profile or workspace file, each with its blocks and its poll interval.
Result<std::vector<PollTarget>> read_poll_file(const std::filesystem::path& path);

}  // namespace brimlet
