#include "engine/core/records.hpp"

namespace brimlet {

std::string default_bind_addr() { return "0.0.0.0"; }
std::string default_register_area() { return "holding"; }

}  // namespace brimlet

namespace brimlet::json_read {

namespace {

// An hour: beyond any device's answer time, and far from the clock's overflow.
constexpr std::uint64_t kLongestWaitMs = 3'600'000;

std::uint64_t read_millis(const ObjectReader& fields, const char* key, std::uint64_t fallback, std::uint64_t least) {
  auto ms = fields.optional(key, fallback);
  if (ms < least || ms > kLongestWaitMs)
    throw ReadError("field `" + std::string(key) + "`: " + std::to_string(ms) + " is outside " +
                    std::to_string(least) + " to " + std::to_string(kLongestWaitMs) + " ms");
  return ms;
}

}  // namespace

RequestSettings read_request_settings(const ObjectReader& fields, const RequestSettingKeys& keys) {
  const RequestSettings defaults;
  RequestSettings s;
  s.timeout_ms = read_millis(fields, keys.timeout, defaults.timeout_ms, 1);
  s.retries = fields.optional(keys.retries, defaults.retries);
  s.request_delay_ms = read_millis(fields, keys.request_delay, defaults.request_delay_ms, 0);
  s.max_registers = fields.optional(keys.max_registers, defaults.max_registers);
  if (s.max_registers < 1 || s.max_registers > 125)
    throw ReadError("field `" + std::string(keys.max_registers) + "`: " + std::to_string(s.max_registers) +
                    " is outside 1 to 125");
  return s;
}

ModbusConfig Reader<ModbusConfig>::read(const Json& j) {
  const ObjectReader fields(j);
  // "host" is another name for "ip": both at once would be the same field given twice.
  if (fields.has("ip") && fields.has("host")) throw ReadError("duplicate field `ip` (also given as `host`)");
  const ModbusConfig defaults;
  ModbusConfig c;
  c.id = fields.maybe<std::string>("id");
  c.ip = fields.required<std::string>(fields.has("host") ? "host" : "ip");
  c.port = fields.optional("port", defaults.port);
  c.unit_id = fields.optional("unit_id", defaults.unit_id);
  c.interval_ms = fields.optional("interval_ms", defaults.interval_ms);
  c.endianness = fields.optional("endianness", defaults.endianness);
  c.bind_addr = fields.maybe<std::string>("bind_addr");
  c.requests = read_request_settings(fields, kRecordSettingKeys);
  return c;
}

RtuSerialConfig Reader<RtuSerialConfig>::read(const Json& j) {
  const ObjectReader fields(j);
  const RtuSerialConfig defaults;
  RtuSerialConfig c;
  c.port_name = fields.required<std::string>("port_name");
  c.baud_rate = fields.optional("baud_rate", defaults.baud_rate);
  c.data_bits = fields.optional("data_bits", defaults.data_bits);
  c.stop_bits = fields.optional("stop_bits", defaults.stop_bits);
  c.parity = fields.optional("parity", defaults.parity);
  return c;
}

ModbusTag Reader<ModbusTag>::read(const Json& j) {
  const ObjectReader fields(j);
  const ModbusTag defaults;
  ModbusTag t;
  t.name = fields.required<std::string>("name");
  t.address = fields.required<std::uint16_t>("address");
  t.type = fields.optional("type", defaults.type);
  t.scale = fields.optional("scale", defaults.scale);
  t.register_area = fields.optional("register_area", defaults.register_area);
  t.endianness = fields.maybe<Endianness>("endianness");
  return t;
}

SlaveConfig Reader<SlaveConfig>::read(const Json& j) {
  const ObjectReader fields(j);
  const SlaveConfig defaults;
  SlaveConfig c;
  c.port = fields.optional("port", defaults.port);
  c.unit_id = fields.optional("unit_id", defaults.unit_id);
  c.register_count = fields.optional("register_count", defaults.register_count);
  c.bind_addr = fields.optional("bind_addr", defaults.bind_addr);
  return c;
}

}  // namespace brimlet::json_read
