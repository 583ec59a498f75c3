// The slave workspace with a template that declares all four tables and identification: a libmodbus
// master reads and writes every table, the identification and the server id; the table commands read
// and edit the same values; the plain slave still refuses what it does not serve.

#include <unistd.h>

#include <cerrno>

#include "tests/slave/slave_fixture.hpp"
#include "tests/support/template_quantity.hpp"

namespace brimlet::slave_test {
namespace {

using test_support::steady_quantity;

// Holding 100..101 (float32 12.5), input 100 (int16 -1234 at scale 0.01) and 105, coils 100 and 103,
// discrete input 100. Nothing drifts, so every value is known.
json pump() {
  return {{"id", "pump"},
          {"manufacturer", "Acme"},
          {"model", "P-1"},
          {"description", "Pump station"},
          {"baseAddress", 100},
          {"identification", {{"vendorName", "Acme Pumps"}, {"productName", "Pump"}}},
          {"serverId", "4201FF"},
          {"registers",
           {steady_quantity("Flow", 12.5), steady_quantity("Temperature", -12.34, {{"area", "input"}, {"type", "int16"}, {"scale", 0.01}}),
            steady_quantity("Level", 7, {{"area", "input"}, {"address", 105}, {"type", "uint16"}}),
            steady_quantity("Run", 1, {{"area", "coil"}}), steady_quantity("Alarm", 0, {{"area", "coil"}, {"address", 103}}),
            steady_quantity("Door", 1, {{"area", "discrete"}, {"type", "bool"}})}}};
}

modbus_t* master(unsigned short port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  EXPECT_EQ(modbus_connect(ctx), 0);
  return ctx;
}

void drop(modbus_t* ctx) {
  modbus_close(ctx);
  modbus_free(ctx);
}

TEST(SlaveTables, ATemplatesFourTablesAndIdentificationAreServedAndEditable) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 200);
  expect_ok(engine.call("sim_load_profile", {{"profile", pump()}}));
  auto* ctx = master(port);

  std::uint8_t bits[4] = {};
  ASSERT_EQ(modbus_read_bits(ctx, 100, 1, bits), 1);
  EXPECT_EQ(bits[0], 1);
  ASSERT_EQ(modbus_read_input_bits(ctx, 100, 1, bits), 1);
  EXPECT_EQ(bits[0], 1);
  std::uint16_t words[6] = {};
  ASSERT_EQ(modbus_read_input_registers(ctx, 100, 1, words), 1);
  EXPECT_EQ(static_cast<std::int16_t>(words[0]), -1234);
  ASSERT_EQ(modbus_read_registers(ctx, 100, 2, words), 2);
  EXPECT_EQ(words[0], 0x4148);  // 12.5 as a float32, big-endian words
  EXPECT_EQ(words[1], 0x0000);
  // The store is still served whole from 0, and a gap of the input table is refused.
  ASSERT_EQ(modbus_read_registers(ctx, 0, 1, words), 1);
  EXPECT_EQ(modbus_read_input_registers(ctx, 101, 5, words), -1);
  EXPECT_EQ(errno, EMBXILADD);

  // A master writes a coil; the table command sees it. The command writes an input register; the master reads it.
  ASSERT_EQ(modbus_write_bit(ctx, 103, 1), 1);
  auto coils = engine.call("slave_read_table", {{"area", "coil"}});
  expect_ok(coils);
  EXPECT_EQ(coils.value["blocks"], json::parse(R"([{"start": 100, "values": [1]}, {"start": 103, "values": [1]}])"));
  expect_ok(engine.call("slave_write_table", {{"area", "input"}, {"address", 105}, {"value", 4321}}));
  ASSERT_EQ(modbus_read_input_registers(ctx, 105, 1, words), 1);
  EXPECT_EQ(words[0], 4321);

  // Read Device Identification (basic stream) on a raw connection: libmodbus does not read its answer.
  int fd = mt::connect_loopback(port);
  mt::send_bytes(fd, mt::mbap(9, 1, {0x2B, 0x0E, 0x01, 0x00}));
  auto header = mt::recv_bytes(fd, 7);
  ASSERT_EQ(header.size(), 7u);
  auto pdu = mt::recv_bytes(fd, static_cast<std::size_t>(header[4] << 8 | header[5]) - 1);
  ::close(fd);
  const std::string text(pdu.begin(), pdu.end());
  EXPECT_EQ(pdu.at(0), 0x2B);
  EXPECT_NE(text.find("Acme Pumps"), std::string::npos);
  EXPECT_NE(text.find("P-1"), std::string::npos);  // the product code, from the model
  EXPECT_NE(text.find("1.0"), std::string::npos);  // the mandatory revision, filled in
  std::uint8_t id[8];
  ASSERT_GE(modbus_report_slave_id(ctx, sizeof id, id), 3);
  EXPECT_EQ(id[0], 0x42);
  auto identification = engine.call("slave_identification");
  expect_ok(identification);
  EXPECT_EQ(identification.value["objects"][0], json({{"id", 0}, {"value", "Acme Pumps"}}));
  EXPECT_EQ(identification.value["conformity"], 0x82);

  // Bad edits change nothing and say why.
  for (const auto& [args, error] : std::vector<std::pair<json, std::string>>{
           {{{"area", "coil"}, {"address", 100}, {"value", 2}}, "2 is out of range (0 to 1)"},
           {{{"area", "input"}, {"address", 102}, {"value", 1}}, "Address 102 is not served"},
           {{{"area", "holding"}, {"address", 199}, {"value", 70000}}, "70000 is out of range (0 to 65535)"}}) {
    auto refused = engine.call("slave_write_table", args);
    EXPECT_EQ(refused.status, Reply::Status::failed) << args;
    EXPECT_EQ(refused.error, error);
  }
  EXPECT_EQ(engine.call("slave_read_table", {{"area", "coils"}}).status, Reply::Status::bad_invocation);
  ASSERT_EQ(modbus_read_bits(ctx, 100, 1, bits), 1);
  EXPECT_EQ(bits[0], 1);
  drop(ctx);
}

TEST(SlaveTables, ThePlainSlaveRefusesOtherFunctionsWithIllegalFunctionAndLogsThem) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 10);
  auto* ctx = master(port);
  std::uint8_t bits[1];
  EXPECT_EQ(modbus_read_bits(ctx, 0, 1, bits), -1);
  EXPECT_EQ(errno, EMBXILFUN);
  EXPECT_EQ(engine.call("slave_identification").value, nullptr);
  EXPECT_TRUE(wait_for_message(engine, "Refused: function 1 not served"));
  drop(ctx);
}

}  // namespace
}  // namespace brimlet::slave_test
