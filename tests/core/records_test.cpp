#include "engine/core/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/command_table.hpp"

using namespace brimlet;
using json_read::Json;
using json_read::ReadError;

namespace {

template <class T>
T read(const char* text) {
  return json_read::read<T>(Json::parse(text));
}

template <class T>
void read_as(const Json& j) {
  (void)json_read::read<T>(j);
}

}  // namespace

TEST(Records, ModbusConfigDefaultsAndHostAlias) {
  ModbusConfig expected;
  expected.ip = "10.0.0.5";
  EXPECT_EQ(read<ModbusConfig>(R"({"host": "10.0.0.5"})"), expected);
  EXPECT_EQ(read<ModbusConfig>(R"({"ip": "10.0.0.5", "id": null, "bind_addr": null})"), expected);
  EXPECT_EQ(expected.port, 502);
  EXPECT_EQ(expected.unit_id, 1);
  EXPECT_EQ(expected.interval_ms, 1000u);
  EXPECT_EQ(expected.endianness, Endianness::big);
  EXPECT_FALSE(expected.id.has_value());
  EXPECT_FALSE(expected.bind_addr.has_value());
}

TEST(Records, ModbusConfigAllFieldsAndIgnoredKeys) {
  const auto c = read<ModbusConfig>(R"({"id": "plc-1", "ip": "127.0.0.1", "port": 5020, "unit_id": 255,
      "interval_ms": 18446744073709551615, "endianness": "swapped", "bind_addr": "0.0.0.0",
      "timeout_ms": 3000, "poll_interval_ms": 500, "something_else": [1, 2]})");
  EXPECT_EQ(c.id, "plc-1");
  EXPECT_EQ(c.ip, "127.0.0.1");
  EXPECT_EQ(c.port, 5020);
  EXPECT_EQ(c.unit_id, 255);
  EXPECT_EQ(c.interval_ms, 18446744073709551615u);
  EXPECT_EQ(c.endianness, Endianness::swapped);
  EXPECT_EQ(c.bind_addr, "0.0.0.0");
  EXPECT_EQ(c.requests, (RequestSettings{3000, 0, 0, 125}));
  EXPECT_EQ(read<ModbusConfig>(R"({"ip": "a", "retries": 3, "request_delay_ms": 20, "max_registers": 1})").requests,
            (RequestSettings{5000, 3, 20, 1}));
}

TEST(Records, RtuSerialConfigDefaultsAndFields) {
  EXPECT_EQ(read<RtuSerialConfig>(R"({"port_name": "/dev/ttyUSB0"})"),
            (RtuSerialConfig{"/dev/ttyUSB0", 9600, 8, 1, RtuParity::none}));
  EXPECT_EQ(
      read<RtuSerialConfig>(
          R"({"port_name": "/dev/pts/3", "baud_rate": 115200, "data_bits": 7, "stop_bits": 2, "parity": "even"})"),
      (RtuSerialConfig{"/dev/pts/3", 115200, 7, 2, RtuParity::even}));
}

TEST(Records, ModbusTagDefaultsAndFields) {
  EXPECT_EQ(read<ModbusTag>(R"({"name": "Pump", "address": 0})"),
            (ModbusTag{"Pump", 0, RegisterType::uint16, 1.0, "holding"}));
  EXPECT_EQ(read<ModbusTag>(R"({"name": "V", "address": 65535, "type": "float64", "scale": -0.5,
                                "register_area": "input", "quantity": 4, "area": "Input"})"),
            (ModbusTag{"V", 65535, RegisterType::float64, -0.5, "input"}));
  // Any JSON number is a scale; the area text is kept for the tag reader to judge.
  EXPECT_EQ(read<ModbusTag>(R"({"name": "C", "address": 1, "scale": 10, "register_area": "bogus"})"),
            (ModbusTag{"C", 1, RegisterType::uint16, 10.0, "bogus"}));
}

TEST(Records, SlaveConfigDefaults) {
  EXPECT_EQ(read<SlaveConfig>("{}"), (SlaveConfig{502, 1, 100, "0.0.0.0"}));
  EXPECT_EQ(read<SlaveConfig>(R"({"port": 0, "unit_id": 9, "register_count": 65535, "bind_addr": "127.0.0.1"})"),
            (SlaveConfig{0, 9, 65535, "127.0.0.1"}));
}

TEST(Records, EnumNamesReadBack) {
  for (auto e : {RtuParity::none, RtuParity::odd, RtuParity::even}) EXPECT_EQ(json_read::read<RtuParity>(Json(e)), e);
  for (auto e : {Endianness::big, Endianness::little, Endianness::swapped})
    EXPECT_EQ(json_read::read<Endianness>(Json(e)), e);
  for (auto e :
       {RegisterType::int16, RegisterType::uint16, RegisterType::int32, RegisterType::float32, RegisterType::float64})
    EXPECT_EQ(json_read::read<RegisterType>(Json(to_name(e))), e);
  EXPECT_EQ(to_name(RegisterType::float32), "float32");
  EXPECT_EQ(to_name(RtuParity::odd), "odd");
  EXPECT_EQ(to_name(Endianness::little), "little");
}

TEST(Records, ErrorsNameTheKeyOrValue) {
  struct Case {
    void (*read)(const Json&);
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {read_as<ModbusConfig>, R"({})", "missing field `ip`"},
      {read_as<ModbusConfig>, R"({"port": 502})", "missing field `ip`"},
      {read_as<ModbusConfig>, R"({"ip": "1.2.3.4", "host": "1.2.3.5"})", "duplicate field `ip` (also given as `host`)"},
      {read_as<ModbusConfig>, R"({"ip": 5})", "field `ip`: invalid type: integer `5`, expected a string"},
      {read_as<ModbusConfig>, R"({"host": null})", "field `host`: invalid type: null, expected a string"},
      {read_as<ModbusConfig>, R"({"ip": "a", "port": 70000})",
       "field `port`: integer 70000 out of range for unsigned 16-bit integer"},
      {read_as<ModbusConfig>, R"({"ip": "a", "port": -1})",
       "field `port`: integer -1 out of range for unsigned 16-bit integer"},
      {read_as<ModbusConfig>, R"({"ip": "a", "port": "502"})",
       "field `port`: invalid type: string \"502\", expected unsigned 16-bit integer"},
      {read_as<ModbusConfig>, R"({"ip": "a", "unit_id": 256})",
       "field `unit_id`: integer 256 out of range for unsigned 8-bit integer"},
      {read_as<ModbusConfig>, R"({"ip": "a", "interval_ms": 1.5})",
       "field `interval_ms`: invalid type: floating point `1.5`, expected unsigned 64-bit integer"},
      {read_as<ModbusConfig>, R"({"ip": "a", "endianness": "middle"})",
       "field `endianness`: unknown variant `middle`, expected one of `big`, `little`, `swapped`"},
      {read_as<ModbusConfig>, R"({"ip": "a", "id": 7})", "field `id`: invalid type: integer `7`, expected a string"},
      {read_as<ModbusConfig>, R"(["1.2.3.4"])", "invalid type: an array, expected an object"},
      {read_as<ModbusConfig>, R"({"ip": "a", "timeout_ms": 0})", "field `timeout_ms`: 0 is outside 1 to 3600000 ms"},
      {read_as<ModbusConfig>, R"({"ip": "a", "request_delay_ms": 3600001})",
       "field `request_delay_ms`: 3600001 is outside 0 to 3600000 ms"},
      {read_as<ModbusConfig>, R"({"ip": "a", "max_registers": 126})", "field `max_registers`: 126 is outside 1 to 125"},
      {read_as<ModbusConfig>, R"({"ip": "a", "max_registers": 0})", "field `max_registers`: 0 is outside 1 to 125"},
      {read_as<ModbusConfig>, R"({"ip": "a", "retries": -1})",
       "field `retries`: integer -1 out of range for unsigned 8-bit integer"},
      {read_as<RtuSerialConfig>, R"({"baud_rate": 9600})", "missing field `port_name`"},
      {read_as<RtuSerialConfig>, R"({"port_name": "x", "baud_rate": 4294967296})",
       "field `baud_rate`: integer 4294967296 out of range for unsigned 32-bit integer"},
      {read_as<RtuSerialConfig>, R"({"port_name": "x", "data_bits": 256})",
       "field `data_bits`: integer 256 out of range for unsigned 8-bit integer"},
      {read_as<RtuSerialConfig>, R"({"port_name": "x", "parity": "Even"})", "field `parity`: unknown variant `Even`"},
      {read_as<RtuSerialConfig>, R"({"port_name": "x", "parity": 2})", "field `parity`: invalid type: integer `2`"},
      {read_as<ModbusTag>, R"({"address": 1})", "missing field `name`"},
      {read_as<ModbusTag>, R"({"name": "T"})", "missing field `address`"},
      {read_as<ModbusTag>, R"({"name": "T", "address": 65536})",
       "field `address`: integer 65536 out of range for unsigned 16-bit integer"},
      {read_as<ModbusTag>, R"({"name": "T", "address": 1, "type": "uint32"})",
       "field `type`: unknown variant `uint32`, expected one of `int16`, `uint16`, `int32`, `float32`, `float64`"},
      {read_as<ModbusTag>, R"({"name": "T", "address": 1, "type": "Float32"})",
       "field `type`: unknown variant `Float32`"},
      {read_as<ModbusTag>, R"({"name": "T", "address": 1, "scale": "2"})",
       "field `scale`: invalid type: string \"2\", expected a number"},
      {read_as<ModbusTag>, R"({"name": "T", "address": 1, "register_area": 3})", "field `register_area`: invalid type"},
      {read_as<SlaveConfig>, R"({"register_count": 65536})",
       "field `register_count`: integer 65536 out of range for unsigned 16-bit integer"},
      {read_as<SlaveConfig>, R"({"bind_addr": null})", "field `bind_addr`: invalid type: null, expected a string"},
      {read_as<SlaveConfig>, R"(null)", "invalid type: null, expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      c.read(Json::parse(c.json));
      ADD_FAILURE() << "read succeeded";
    } catch (const ReadError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.error).size()), c.error);
    }
  }
}

// The command layer reads a list of tags through the same readers and says which element failed.
TEST(Records, TagListArgumentNamesTheElement) {
  const Json args = Json::parse(R"({"tags": [{"name": "A", "address": 1}, {"name": "B"}]})");
  try {
    (void)Args(args).get<std::vector<ModbusTag>>("tags");
    ADD_FAILURE() << "read succeeded";
  } catch (const InvocationError& e) {
    EXPECT_STREQ(e.what(), "invalid argument `tags`: element 1: missing field `address`");
  }
}
