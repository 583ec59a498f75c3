// Several unit ids behind the slave's one port, each with its own template, values, identification and
// fault rules, read by masters no one here wrote; a unit id not on the list gets exception 0x0B on TCP
// and no answer on a serial line, as in `brimlet simulate`.

#include <unistd.h>

#include <cerrno>

#include "tests/slave/slave_fixture.hpp"
#include "tests/support/template_quantity.hpp"

namespace brimlet::slave_test {
namespace {

using test_support::steady_quantity;

// Nothing drifts, so every value is known.
json pump() {
  return {{"id", "pump"},
          {"manufacturer", "Acme"},
          {"model", "P-1"},
          {"description", "Pump"},
          {"baseAddress", 100},
          {"identification", {{"vendorName", "Acme Pumps"}}},
          {"registers",
           {steady_quantity("Flow", 12.5),
            steady_quantity("Temperature", -12.34, {{"area", "input"}, {"type", "int16"}, {"scale", 0.01}})}}};
}
json meter(int base = 10) {
  return {{"id", "meter"},
          {"manufacturer", "Volt"},
          {"model", "M-9"},
          {"description", "Meter"},
          {"baseAddress", base},
          {"identification", {{"vendorName", "Volt Meters"}}},
          {"registers", {steady_quantity("Voltage", 230, {{"type", "uint16"}}), steady_quantity("Current", 7, {{"type", "uint16"}})}}};
}

modbus_t* master(unsigned short port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  EXPECT_EQ(modbus_connect(ctx), 0);
  return ctx;
}

TEST(SlaveGateway, TwoUnitsBehindOnePortAnswerFromTheirOwnTemplatesAndOthersGetGatewayTargetFailed) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 200);
  expect_ok(engine.call("sim_load_profile", {{"profile", pump()}}));
  expect_ok(engine.call("slave_add_unit", {{"unit", 2}, {"profile", meter()}}));
  EXPECT_EQ(engine.call("slave_units").value,
            json::parse(R"({"units": [{"unit": 1, "own": true, "profileId": "pump", "running": false},
                                      {"unit": 2, "own": false, "profileId": "meter", "running": false}]})"));
  EXPECT_EQ(engine.call("engine_state").value["slave"]["units"], engine.call("slave_units").value["units"]);

  const std::string script = R"(
import json, sys
from pymodbus.client import ModbusTcpClient
from pymodbus.mei_message import ReadDeviceInformationRequest
from pymodbus.pdu import ExceptionResponse
c = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]))
c.connect()
def show(r, f):
    if isinstance(r, ExceptionResponse) or r.isError():
        return {"exception": r.exception_code}
    return f(r)
regs = lambda r: r.registers
vendor = lambda r: r.information[0].decode()
out = [
    show(c.read_holding_registers(100, 2, slave=1), regs),
    show(c.read_input_registers(100, 1, slave=1), regs),
    show(c.read_holding_registers(10, 2, slave=2), regs),
    show(c.read_input_registers(100, 1, slave=2), regs),
    show(c.execute(ReadDeviceInformationRequest(1, 0, unit=1)), vendor),
    show(c.execute(ReadDeviceInformationRequest(1, 0, unit=2)), vendor),
    show(c.read_holding_registers(10, 2, slave=3), regs),
    show(c.write_register(11, 8, slave=2), lambda r: "ok"),
]
c.close()
print(json.dumps(out))
)";
  auto py = mt::Subprocess({"/usr/bin/python3", "-c", script, std::to_string(port)});
  auto output = py.read_all();
  ASSERT_EQ(py.wait(), 0) << output;
  EXPECT_EQ(json::parse(output), json::parse(R"([[16712, 0], [64302], [230, 7], {"exception": 2},
                                                 "Acme Pumps", "Volt Meters", {"exception": 11}, "ok"])"));

  // The write went to unit 2's store alone; the commands address each unit's tables and identification.
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 10}, {"count", 2}, {"unit", 2}}).value, json({230, 8}));
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 10}, {"count", 2}}).value, json({0, 0}));
  EXPECT_EQ(engine.call("slave_identification", {{"unit", 2}}).value["objects"][0],
            json({{"id", 0}, {"value", "Volt Meters"}}));
  EXPECT_EQ(engine.call("sim_read_values", {{"unit", 2}}).value, json({230, 7}));  // not running: as loaded
  expect_ok(engine.call("slave_write_table", {{"area", "holding"}, {"address", 10}, {"value", 231}, {"unit", 2}}));

  // Fault rules of unit 2 leave unit 1 alone.
  expect_ok(engine.call("slave_set_faults", {{"unit", 2}, {"faults", json::parse(R"([{"kind": "exception", "code": 6}])")}}));
  auto* ctx = master(port);
  std::uint16_t words[2] = {};
  modbus_set_slave(ctx, 2);
  EXPECT_EQ(modbus_read_registers(ctx, 10, 1, words), -1);
  EXPECT_EQ(errno, EMBXSBUSY);
  modbus_set_slave(ctx, 1);
  ASSERT_EQ(modbus_read_registers(ctx, 100, 1, words), 1);
  EXPECT_EQ(words[0], 16712);
  EXPECT_EQ(engine.call("slave_faults", {{"unit", 2}}).value["counters"]["exception"], 1);
  EXPECT_EQ(engine.call("slave_faults").value["faults"], json::array());

  // Refused, changing nothing.
  struct Refused {
    std::string command;
    json args;
    std::string error;
  } refused[] = {
      {"slave_read_table", {{"area", "holding"}, {"unit", 9}}, "Unit 9 is not served by this slave"},
      {"sim_start", {{"profile", meter()}, {"intervalMs", 100}, {"unit", 9}}, "Unit 9 is not served by this slave"},
      {"slave_add_unit", {{"unit", 1}, {"profile", meter()}}, "Unit 1 is the slave's own unit"},
      {"slave_add_unit", {{"unit", 2}, {"profile", pump()}}, "Unit 2 is served already"},
      {"slave_remove_unit", {{"unit", 1}}, "Unit 1 is the slave's own unit"},
      {"slave_remove_unit", {{"unit", 7}}, "Unit 7 is not served by this slave"},
  };
  for (const auto& r : refused) {
    auto reply = engine.call(r.command, r.args);
    EXPECT_EQ(reply.status, Reply::Status::failed) << r.command << r.args;
    EXPECT_EQ(reply.error, r.error);
  }
  for (int unit : {0, 248})
    EXPECT_EQ(engine.call("slave_add_unit", {{"unit", unit}, {"profile", meter()}}).status,
              Reply::Status::bad_invocation);
  EXPECT_EQ(engine.call("slave_units").value["units"].size(), 2u);

  // Without added units the slave answers every unit id again.
  expect_ok(engine.call("slave_remove_unit", {{"unit", 2}}));
  modbus_set_slave(ctx, 3);
  ASSERT_EQ(modbus_read_registers(ctx, 100, 1, words), 1);
  EXPECT_EQ(words[0], 16712);
  EXPECT_EQ(engine.call("slave_units").value["units"][0]["unit"], nullptr);
  modbus_close(ctx);
  modbus_free(ctx);
}

TEST(SlaveGateway, OnASerialLineUnlistedAddressesAndBroadcastsGetNoAnswerAndChangeNothing) {
  EngineHarness engine;
  auto started = engine.call("slave_start_rtu_virtual", {{"registerCount", 20}, {"unitId", 5}});
  expect_ok(started);
  expect_ok(engine.call("slave_add_unit", {{"unit", 7}, {"profile", meter()}}));
  int fd = open_raw(started.value);
  ASSERT_GE(fd, 0);
  for (const auto& request : {mt::rtu(6, mt::read_request_pdu(3, 10, 1)), mt::rtu(0, {6, 0, 11, 0, 33})}) {
    mt::write_fd(fd, request);
    std::this_thread::sleep_for(10ms);  // the line's silence between two frames
    mt::write_fd(fd, mt::rtu(7, mt::read_request_pdu(3, 10, 2)));
    auto answer = mt::rtu(7, mt::registers_pdu(3, {230, 7}));
    EXPECT_EQ(mt::recv_bytes(fd, answer.size() + 1, 300ms), answer);
  }
  mt::write_fd(fd, mt::rtu(5, mt::read_request_pdu(3, 11, 1)));
  auto own = mt::rtu(5, mt::registers_pdu(3, {0}));
  EXPECT_EQ(mt::recv_bytes(fd, own.size() + 1, 300ms), own);
  // A unit whose template reaches past the slave's 20 registers gets a store long enough for it.
  expect_ok(engine.call("slave_add_unit", {{"unit", 8}, {"profile", meter(300)}}));
  mt::write_fd(fd, mt::rtu(8, mt::read_request_pdu(3, 300, 2)));
  auto far = mt::rtu(8, mt::registers_pdu(3, {230, 7}));
  EXPECT_EQ(mt::recv_bytes(fd, far.size() + 1, 300ms), far);
  ::close(fd);
}

}  // namespace
}  // namespace brimlet::slave_test
