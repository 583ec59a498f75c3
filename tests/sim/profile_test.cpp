// The template format's register maps: where quantities land by default and by choice, and the error a
// bad template gets, naming the quantity at fault.

#include "engine/sim/profile.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/sim/template_blocks.hpp"

using namespace brimlet;
using nlohmann::json;

namespace {

json quantity(const std::string& name, json extra = json::object()) {
  json q = {{"name", name}, {"unit", ""}, {"description", ""},  {"initial", 1},    {"min", 0},
            {"max", 100},   {"drift", 0}, {"isCounter", false}, {"counterRate", 0}};
  q.update(extra);
  return q;
}

// A list, not a json: `{quantity(...)}` with one element would be that element itself for some compilers.
json template_of(std::initializer_list<json> registers, json extra = json::object()) {
  json t = {{"id", "t"},          {"manufacturer", "Acme"}, {"model", "P-1"},
            {"description", "d"}, {"baseAddress", 100},     {"registers", json(std::vector<json>(registers))}};
  t.update(extra);
  return t;
}

}  // namespace

TEST(TemplateMap, DefaultsFollowThePreviousQuantityOfTheSameTableFromTheBaseAddress) {
  auto profile = json_read::read<SimDeviceProfile>(template_of({
      quantity("a"),                                                            // holding 100..101
      quantity("b", {{"area", "input"}, {"type", "int16"}}),                    // input 100
      quantity("c", {{"isCounter", true}}),                                     // holding 102..105, uint64
      quantity("d", {{"area", "input"}, {"type", "uint32"}}),                   // input 101..102
      quantity("e", {{"area", "coil"}}),                                        // coil 100
      quantity("f", {{"address", 200}, {"type", "float64"}}),                   // holding 200..203
      quantity("g", {{"scale", 0.1}, {"type", "uint16"}}),                      // holding 204
      quantity("h", {{"area", "discrete"}, {"address", 7}, {"type", "bool"}}),  // discrete 7
  }));
  const auto places = place_quantities(profile);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> got;
  for (const auto& p : places) got.emplace_back(p.address, p.size);
  EXPECT_EQ(got, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{
                     {100, 2}, {100, 1}, {102, 4}, {101, 2}, {100, 1}, {200, 4}, {204, 1}, {7, 1}}));
  EXPECT_FALSE(profile.plain());
  EXPECT_EQ(type_of(profile.registers[2]), RegisterType::uint64);

  // The master's blocks: one per quantity, with what it needs to read the value back.
  auto blocks = template_read_blocks(profile);
  EXPECT_EQ(
      blocks[1],
      json({{"name", "b"}, {"address", 100}, {"quantity", 1}, {"area", "input"}, {"type", "int16"}, {"scale", 1.0}}));
  EXPECT_EQ(blocks[2]["endianness"], "big");
  EXPECT_EQ(blocks[2]["type"], "uint64");
  EXPECT_EQ(
      blocks[4],
      json({{"name", "e"}, {"address", 100}, {"quantity", 1}, {"area", "coil"}, {"type", "uint16"}, {"scale", 1.0}}));
  EXPECT_EQ(blocks[6]["scale"], 0.1);
  EXPECT_FALSE(blocks[1].contains("unit"));
  auto with_unit = json_read::read<SimDeviceProfile>(template_of({quantity("v", {{"unit", "V"}})}));
  EXPECT_EQ(template_read_blocks(with_unit)[0]["unit"], "V");

  auto plain = json_read::read<SimDeviceProfile>(template_of({quantity("a"), quantity("c", {{"isCounter", true}})}));
  EXPECT_TRUE(plain.plain());
}

TEST(TemplateMap, IdentificationAndServerId) {
  auto profile = json_read::read<SimDeviceProfile>(template_of(
      {quantity("a")},
      {{"identification",
        {{"vendorName", "Acme Pumps"}, {"userApplicationName", "Station 4"}, {"extended", {{"130", "board B"}}}}},
       {"serverId", "42 01 ff"}}));
  EXPECT_EQ(*profile.identification,
            (std::map<std::uint8_t, std::string>{{0, "Acme Pumps"}, {6, "Station 4"}, {130, "board B"}}));
  EXPECT_EQ(*profile.server_id, (std::vector<std::uint8_t>{0x42, 0x01, 0xFF}));
}

TEST(TemplateMap, BadTemplatesGetAnErrorNamingTheQuantity) {
  struct Case {
    const char* what;
    json document;
    const char* error;
  };
  const Case cases[] = {
      {"unknown area", template_of({quantity("a"), quantity("Flow", {{"area", "holdings"}})}),
       R"(quantity "Flow" (registers[1]): unknown area "holdings" (coil, discrete, holding, input))"},
      {"unknown type", template_of({quantity("Flow", {{"type", "float16"}})}),
       R"(quantity "Flow" (registers[0]): unknown type "float16" (bool, int16, uint16, int32, uint32, int64, uint64, float32, float64))"},
      {"bool in a register table", template_of({quantity("Run", {{"type", "bool"}})}),
       R"(quantity "Run" (registers[0]): type "bool" in the holding table; bits go in the coil or discrete table)"},
      {"a number type in a bit table", template_of({quantity("Run", {{"area", "coil"}, {"type", "uint16"}})}),
       R"(quantity "Run" (registers[0]): type "uint16" in the coil table, which holds only "bool")"},
      {"overlap", template_of({quantity("Flow"), quantity("Speed", {{"address", 101}, {"type", "uint16"}})}),
       R"(quantity "Speed" (registers[1]) overlaps quantity "Flow" (registers[0]) at holding register 101)"},
      {"overlap in order of address", template_of({quantity("B", {{"address", 10}}), quantity("A", {{"address", 9}})}),
       R"(quantity "B" (registers[0]) overlaps quantity "A" (registers[1]) at holding register 10)"},
      {"past 65535", template_of({quantity("Total", {{"address", 65534}, {"isCounter", true}})}),
       R"(quantity "Total" (registers[0]): holding registers 65534..65537 reach past address 65535)"},
      {"address out of range", template_of({quantity("Flow", {{"address", 65536}})}),
       R"(quantity "Flow" (registers[0]): field `address`: integer 65536 out of range for unsigned 16-bit integer)"},
      {"zero scale", template_of({quantity("Flow", {{"scale", 0}})}),
       R"(quantity "Flow" (registers[0]): field `scale`: must be a number other than 0)"},
      {"unknown word order", template_of({quantity("Flow", {{"wordOrder", "middle"}})}),
       "quantity \"Flow\" (registers[0]): field `wordOrder`: unknown variant `middle`, expected one of `big`, "
       "`little`, `swapped`, `reversed`"},
      {"bad hex", template_of({quantity("a")}, {{"serverId", "42 0"}}),
       R"(serverId "42 0" is not hexadecimal bytes (such as "4201FF"))"},
      {"unknown identification key", template_of({quantity("a")}, {{"identification", {{"vendor", "x"}}}}),
       "identification: unknown key \"vendor\" (vendorName, productCode, revision, vendorUrl, productName, "
       "modelName, userApplicationName, extended)"},
      {"regular id as extended", template_of({quantity("a")}, {{"identification", {{"extended", {{"5", "x"}}}}}}),
       R"(identification `extended`: object id "5" is not a number from 128 to 255)"},
      {"object too long", template_of({quantity("a")}, {{"identification", {{"productName", std::string(245, 'x')}}}}),
       "identification `productName`: 245 bytes, more than the 244 one answer holds"},
      {"unknown derivation", template_of({quantity("P", {{"derive", {{"op", "max"}, {"of", {"a"}}}}})}),
       R"(quantity "P" (registers[0]): derive: unknown op "max" (sum, mean, product, hypot, ratio, reactive, cos, integral))"},
      {"a ratio of one", template_of({quantity("a"), quantity("P", {{"derive", {{"op", "ratio"}, {"of", {"a"}}}}})}),
       "quantity \"P\" (registers[1]): derive: op \"ratio\" takes two quantities in `of`, not 1"},
      {"unknown operand", template_of({quantity("P", {{"derive", {{"op", "sum"}, {"of", {"V"}}}}})}),
       R"(quantity "P" (registers[0]) derive: no quantity named "V")"},
      {"a derivation in a loop",
       template_of({quantity("A", {{"derive", {{"op", "sum"}, {"of", {"B"}}}}}),
                    quantity("B", {{"derive", {{"op", "product"}, {"of", {"A"}}}}})}),
       R"(quantity "A" (registers[0]): its derivation reads itself)"},
      {"writable other than hold", template_of({quantity("S", {{"writable", "yes"}})}),
       "quantity \"S\" (registers[0]): field `writable`: the only value is \"hold\" (a setpoint that keeps what is "
       "written), not \"yes\""},
      {"nominal without band", template_of({quantity("V", {{"nominal", 230}})}),
       "quantity \"V\" (registers[0]): `nominal` and `band` go together"},
      {"two behaviours", template_of({quantity("V", {{"nominal", 230}, {"band", 5}, {"writable", "hold"}})}),
       "quantity \"V\" (registers[0]): give at most one of `writable`, `nominal`, `follows` and `derive`"},
      {"follows nothing", template_of({quantity("W", {{"follows", {{"quantity", "Limit"}}}})}),
       R"(quantity "W" (registers[0]) follows: no quantity named "Limit")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      json_read::read<SimDeviceProfile>(c.document);
      ADD_FAILURE() << "accepted";
    } catch (const json_read::ReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}
