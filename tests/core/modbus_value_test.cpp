#include "engine/core/modbus_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using brimlet::ModbusValue;
using brimlet::json_read::Json;
using brimlet::json_read::ReadError;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(ModbusValue, JsonFormIsOneKeyWithShortestNumber) {
  struct Case {
    ModbusValue value;
    const char* json;
  };
  const Case cases[] = {
      {ModbusValue::uint16(7), R"({"Uint16":7})"},
      {ModbusValue::uint16(65535), R"({"Uint16":65535})"},
      {ModbusValue::int16(-3), R"({"Int16":-3})"},
      {ModbusValue::int32(70000), R"({"Int32":70000})"},
      {ModbusValue::int32(-2147483648), R"({"Int32":-2147483648})"},
      {ModbusValue::float32(1.5f), R"({"Float32":1.5})"},
      // The widened double of 0.1f is 0.10000000149011612; the single's own shortest text is 0.1.
      {ModbusValue::float32(0.1f), R"({"Float32":0.1})"},
      {ModbusValue::float32(230.7f), R"({"Float32":230.7})"},
      {ModbusValue::float32(std::numeric_limits<float>::max()), R"({"Float32":3.4028235e+38})"},
      {ModbusValue::float32(std::numeric_limits<float>::denorm_min()), R"({"Float32":1e-45})"},
      {ModbusValue::float32(static_cast<float>(kNaN)), R"({"Float32":null})"},
      {ModbusValue::float32(static_cast<float>(-kInf)), R"({"Float32":null})"},
      {ModbusValue::float64(12.25), R"({"Float64":12.25})"},
      {ModbusValue::float64(-2), R"({"Float64":-2.0})"},
      {ModbusValue::float32(230), R"({"Float32":230.0})"},
      {ModbusValue::float64(1e21), R"({"Float64":1e+21})"},
      {ModbusValue::float64(0.1), R"({"Float64":0.1})"},
      {ModbusValue::float64(double(0.1f)), R"({"Float64":0.10000000149011612})"},
      {ModbusValue::float64(kNaN), R"({"Float64":null})"},
      {ModbusValue::float64(kInf), R"({"Float64":null})"},
      {ModbusValue::uint32(4294967295u), R"({"Uint32":4294967295})"},
      // 64-bit integers are numbers up to 2^53 and digit strings beyond, where a double would round.
      {ModbusValue::int64(9007199254740992), R"({"Int64":9007199254740992})"},
      {ModbusValue::int64(-9007199254740993), R"({"Int64":"-9007199254740993"})"},
      {ModbusValue::int64(std::numeric_limits<std::int64_t>::min()), R"({"Int64":"-9223372036854775808"})"},
      {ModbusValue::uint64(9007199254740993u), R"({"Uint64":"9007199254740993"})"},
      {ModbusValue::uint64(18446744073709551615u), R"({"Uint64":"18446744073709551615"})"},
  };
  for (const auto& c : cases) {
    const Json j = c.value;
    EXPECT_EQ(j.dump(), c.json);
    // Answers of many values write the same text without the tree.
    std::string text;
    brimlet::append_json(text, c.value);
    EXPECT_EQ(text, c.json);
    // The reader takes the written form back; null comes back as NaN.
    const auto back = brimlet::json_read::read<ModbusValue>(Json::parse(j.dump()));
    EXPECT_EQ(back.kind(), c.value.kind()) << c.json;
    if (std::isfinite(c.value.to_double()))
      EXPECT_EQ(back, c.value) << c.json;
    else
      EXPECT_TRUE(std::isnan(back.to_double())) << c.json;
  }
}

TEST(ModbusValue, ToDoubleWidensExactly) {
  EXPECT_EQ(ModbusValue::uint16(65535).to_double(), 65535.0);
  EXPECT_EQ(ModbusValue::int16(-32768).to_double(), -32768.0);
  EXPECT_EQ(ModbusValue::int32(-2147483647 - 1).to_double(), -2147483648.0);
  EXPECT_EQ(ModbusValue::float32(0.1f).to_double(), static_cast<double>(0.1f));
  EXPECT_EQ(ModbusValue::float64(0.1).to_double(), 0.1);
}

TEST(ModbusValue, ReaderRejectsMalformedForms) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"Uint16": 70000})", "field `Uint16`: integer 70000 out of range for unsigned 16-bit integer"},
      {R"({"Int16": "3"})", "field `Int16`: invalid type: string \"3\""},
      {R"({"Int32": 1.5})", "field `Int32`: invalid type: floating point `1.5`"},
      {R"({"Uint16": null})", "field `Uint16`: invalid type: null"},
      {R"({"Uint8": 1})", "unknown variant `Uint8`"},
      {R"({})", "invalid type: an object, expected an object with one key"},
      {R"({"Int16": 1, "Int32": 2})", "invalid type: an object, expected an object with one key"},
      {R"(7)", "invalid type: integer `7`, expected an object with one key"},
  };
  for (const auto& [text, error] : cases) {
    try {
      (void)brimlet::json_read::read<ModbusValue>(Json::parse(text));
      ADD_FAILURE() << text << " was read";
    } catch (const ReadError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(error).size()), error) << text;
    }
  }
}

TEST(ModbusValue, SixtyFourBitIntegersReadFromNumbersAndDigitStrings) {
  using brimlet::json_read::read;
  EXPECT_EQ(read<ModbusValue>(Json::parse(R"({"Uint64":7})")), ModbusValue::uint64(7));
  EXPECT_EQ(read<ModbusValue>(Json::parse(R"({"Int64":"-12"})")), ModbusValue::int64(-12));
  for (const char* bad : {R"({"Uint64":"-1"})", R"({"Uint64":"18446744073709551616"})", R"({"Int64":"12a"})",
                          R"({"Int64":""})", R"({"Uint64":"+5"})", R"({"Uint64":1.5})", R"({"Uint32":4294967296})"})
    EXPECT_THROW(read<ModbusValue>(Json::parse(bad)), ReadError) << bad;
}

TEST(ModbusValue, APlainNumberKeepsEveryDigit) {
  using brimlet::PlainNumber;
  const auto number = [](const char* text) { return brimlet::json_read::read<PlainNumber>(Json::parse(text)).value; };
  EXPECT_EQ(number("70000"), ModbusValue::int64(70000));
  EXPECT_EQ(number("-3"), ModbusValue::int64(-3));
  EXPECT_EQ(number("1.5"), ModbusValue::float64(1.5));
  EXPECT_EQ(number("18446744073709551615"), ModbusValue::uint64(18446744073709551615u));
  EXPECT_EQ(number(R"("18446744073709551615")"), ModbusValue::uint64(18446744073709551615u));
  EXPECT_EQ(number(R"("-9223372036854775808")"), ModbusValue::int64(std::numeric_limits<std::int64_t>::min()));
  for (const char* bad : {R"("1e3")", R"("0x10")", R"("")", "true", "null", R"("99999999999999999999")"})
    EXPECT_THROW(brimlet::json_read::read<PlainNumber>(Json::parse(bad)), ReadError) << bad;
}
