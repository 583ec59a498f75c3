#pragma once

// The records that cross the command interface for the master and the slave, with their JSON
// readers. Keys are snake_case; unknown keys are ignored; a missing required key, an integer outside
// the field's width and a value of the wrong JSON type are errors naming the key.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/json_read.hpp"
#include "engine/core/modbus_enums.hpp"

namespace brimlet {

std::string default_bind_addr();      // "0.0.0.0"
std::string default_register_area();  // "holding"

// How a master connection sends its requests, on any transport.
struct RequestSettings {
  std::uint64_t timeout_ms = 5000;     // each request's time limit, and the TCP connection's
  std::uint8_t retries = 0;            // further attempts after a request got no usable answer
  std::uint64_t request_delay_ms = 0;  // quiet time on the line before each request
  std::uint16_t max_registers = 125;   // the most registers one read asks for (devices may take fewer)

  bool operator==(const RequestSettings&) const = default;
};

// The keys RequestSettings is read from: snake case inside a record, camel case as command arguments.
struct RequestSettingKeys {
  const char* timeout;
  const char* retries;
  const char* request_delay;
  const char* max_registers;
};
inline constexpr RequestSettingKeys kRecordSettingKeys{"timeout_ms", "retries", "request_delay_ms", "max_registers"};
inline constexpr RequestSettingKeys kArgumentSettingKeys{"timeoutMs", "retries", "requestDelayMs", "maxRegisters"};

// TCP connection settings. "host" is accepted in place of "ip"; "poll_interval_ms" arrives from the
// interface and is ignored.
struct ModbusConfig {
  std::optional<std::string> id;  // the caller's; carried, unused
  std::string ip;
  std::uint16_t port = 502;
  std::uint8_t unit_id = 1;
  std::uint64_t interval_ms = 1000;  // carried, unused
  Endianness endianness = Endianness::big;
  std::optional<std::string> bind_addr;  // carried, unused
  RequestSettings requests;

  bool operator==(const ModbusConfig&) const = default;
};

// Serial line settings of a master or slave RTU port.
struct RtuSerialConfig {
  std::string port_name;
  std::uint32_t baud_rate = 9600;
  std::uint8_t data_bits = 8;
  std::uint8_t stop_bits = 1;
  RtuParity parity = RtuParity::none;

  bool operator==(const RtuSerialConfig&) const = default;
};

// One item to read or write. `register_area` is kept as given ("coil", "discrete", "input",
// "holding"); the tag reader decides what an unknown area means.
struct ModbusTag {
  std::string name;
  std::uint16_t address = 0;
  RegisterType type = RegisterType::uint16;
  double scale = 1.0;  // applied to values read, not to values written
  std::string register_area = default_register_area();
  std::optional<Endianness> endianness;  // the tag's own word order; absent: the connection's

  bool operator==(const ModbusTag&) const = default;
};

// TCP slave settings; every key is optional.
struct SlaveConfig {
  std::uint16_t port = 502;
  std::uint8_t unit_id = 1;
  std::uint16_t register_count = 100;
  std::string bind_addr = default_bind_addr();

  bool operator==(const SlaveConfig&) const = default;
};

}  // namespace brimlet

namespace brimlet::json_read {

// Reads the settings under `keys`, each optional; a value outside its range is an error naming the key.
RequestSettings read_request_settings(const ObjectReader& fields, const RequestSettingKeys& keys);

template <>
struct Reader<ModbusConfig> {
  static ModbusConfig read(const Json& j);
};

template <>
struct Reader<RtuSerialConfig> {
  static RtuSerialConfig read(const Json& j);
};

template <>
struct Reader<ModbusTag> {
  static ModbusTag read(const Json& j);
};

template <>
struct Reader<SlaveConfig> {
  static SlaveConfig read(const Json& j);
};

}  // namespace brimlet::json_read
