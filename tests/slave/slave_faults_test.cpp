// The slave workspace's fault rules, set, changed and removed while it serves, as a libmodbus master
// sees them, with their counters.

#include <cerrno>

#include "tests/slave/slave_fixture.hpp"

namespace brimlet::slave_test {
namespace {

modbus_t* master(unsigned short port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_response_timeout(ctx, 0, 300'000);
  EXPECT_EQ(modbus_connect(ctx), 0);
  return ctx;
}

void drop(modbus_t* ctx) {
  modbus_close(ctx);
  modbus_free(ctx);
}

// The errno of a failed read of register 0, or 0 when it was answered.
int read_error(modbus_t* ctx) {
  std::uint16_t word = 0;
  return modbus_read_registers(ctx, 0, 1, &word) == 1 ? 0 : errno;
}

TEST(SlaveFaults, RulesSetChangedAndRemovedWhileServingAreWhatAMasterSees) {
  EngineHarness engine;
  auto set = [&](const char* rules) { return engine.call("slave_set_faults", {{"faults", json::parse(rules)}}); };
  EXPECT_EQ(set("[]").error, "Slave not running");
  auto port = start_tcp_slave(engine, 10);
  auto* ctx = master(port);

  // An exception for reads only: the write still goes through.
  expect_ok(set(R"([{"kind": "exception", "code": 4, "functions": [3]}])"));
  EXPECT_EQ(read_error(ctx), EMBXSFAIL);
  EXPECT_EQ(modbus_write_register(ctx, 0, 7), 1);
  auto report = engine.call("slave_faults").value;
  EXPECT_EQ(report["faults"], json::parse(R"([{"kind": "exception", "code": 4, "rate": 1.0, "functions": [3]}])"));
  EXPECT_EQ(report["counters"]["requests"], 2);
  EXPECT_EQ(report["counters"]["exception"], 1);

  // Changed: no answer at all, then the connection closed after one answered request.
  expect_ok(set(R"([{"kind": "drop"}])"));
  EXPECT_EQ(read_error(ctx), ETIMEDOUT);
  EXPECT_EQ(engine.call("slave_faults").value["counters"]["drop"], 1);
  drop(ctx);
  ctx = master(port);
  expect_ok(set(R"([{"kind": "close", "after": 1}])"));
  EXPECT_EQ(read_error(ctx), 0);
  EXPECT_NE(read_error(ctx), 0);
  EXPECT_EQ(engine.call("slave_faults").value["counters"]["close"], 1);
  drop(ctx);

  // A rule the transport cannot carry is refused and the rules in force stay.
  auto refused = set(R"([{"kind": "crc"}])");
  EXPECT_EQ(refused.status, Reply::Status::failed);
  EXPECT_EQ(refused.error, "faults[0].kind: \"crc\" faults apply to serial devices (rtu, virtual) only");
  EXPECT_EQ(engine.call("slave_faults").value["faults"][0]["kind"], "close");

  // Removed: every request is answered again, with the value written above.
  expect_ok(set("[]"));
  ctx = master(port);
  std::uint16_t word = 0;
  ASSERT_EQ(modbus_read_registers(ctx, 0, 1, &word), 1);
  EXPECT_EQ(word, 7);
  drop(ctx);
}

}  // namespace
}  // namespace brimlet::slave_test
