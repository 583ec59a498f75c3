// Template register maps as masters see them: `brimlet simulate` runs a template with all four tables,
// gaps, scaled and reordered values, identification objects and a server id, and pymodbus reads and
// writes every function code against it. The built-in templates keep the registers they always had.

#include <gtest/gtest.h>
#include <signal.h>

#include <bit>
#include <cmath>
#include <span>

#include "engine/core/codec.hpp"
#include "engine/fleet/builtin_templates.hpp"
#include "engine/fleet/fleet_device.hpp"
#include "engine/fleet/template_source.hpp"
#include "tests/fleet/simulator.hpp"
#include "tests/support/template_quantity.hpp"

namespace brimlet::fleet_test {
namespace {

using test_support::steady_quantity;

// A pump station: holding 100..102, 110..111, 120..123; input 100, 105..108; coils 100, 103;
// discrete input 100. Nothing drifts, so every value is known.
json pump(json extra) {
  json t = {{"id", "pump"},
            {"manufacturer", "Acme"},
            {"model", "P-1"},
            {"description", "Pump station"},
            {"baseAddress", 100},
            {"registers",
             {steady_quantity("Flow", 12.5), steady_quantity("Speed", 1450.34, {{"type", "uint16"}, {"scale", 0.1}}),
              steady_quantity("Pressure", -70000, {{"address", 110}, {"type", "int32"}, {"wordOrder", "little"}}),
              steady_quantity("Total", 5000000000.7, {{"address", 120}, {"isCounter", true}}),
              steady_quantity("Temperature", -12.34, {{"area", "input"}, {"type", "int16"}, {"scale", 0.01}}),
              steady_quantity("Level", 2.5, {{"area", "input"}, {"address", 105}, {"type", "float64"}}),
              steady_quantity("Run", 1, {{"area", "coil"}}), steady_quantity("Alarm", 0, {{"area", "coil"}, {"address", 103}}),
              steady_quantity("Door", 1, {{"area", "discrete"}, {"type", "bool"}})}}};
  t.update(extra);
  return t;
}

TEST(TemplateMap, PymodbusReadsAndWritesEveryTableOfATemplateAndItsIdentification) {
  ScratchDir dir;
  dir.write("pump.json", pump({{"identification",
                                {{"vendorName", "Acme Pumps"},
                                 {"productName", "Pump"},
                                 {"userApplicationName", "Station 4"},
                                 {"extended", {{"130", "board B"}}}}},
                               {"serverId", "4201FF"}})
                             .dump());
  // No server id, regular objects only; and a plain template of the format as it always was.
  dir.write("pump-regular.json", pump({{"identification", {{"vendorUrl", "example.com"}}}}).dump());
  dir.write("plain.json", json({{"id", "plain"},
                                {"manufacturer", "Acme"},
                                {"model", "P-0"},
                                {"description", "d"},
                                {"baseAddress", 10},
                                {"registers", json::array({steady_quantity("Flow", 1.0)})}})
                              .dump());
  auto fleet = dir.write("plant.json", R"({"seed": 1, "tick": 3600000, "devices": [
      {"name": "pump", "template": "pump.json", "tcp": "127.0.0.1:0"},
      {"name": "regular", "template": "pump-regular.json", "tcp": "127.0.0.1:0"},
      {"name": "plain", "template": "plain.json", "tcp": "127.0.0.1:0"}]})");
  Simulator sim({"--fleet", fleet.string(), "--json"});
  auto lines = sim.read_until_ready();
  ASSERT_EQ(lines.size(), 4u) << sim.error_output();

  const std::string script = R"(
import json, sys
from pymodbus.client import ModbusTcpClient
from pymodbus.diag_message import ReturnQueryDataRequest
from pymodbus.mei_message import ReadDeviceInformationRequest
from pymodbus.other_message import ReportSlaveIdRequest
from pymodbus.pdu import ExceptionResponse
from pymodbus.register_read_message import ReadWriteMultipleRegistersRequest
from pymodbus.register_write_message import MaskWriteRegisterRequest
def show(r, f):
    if isinstance(r, ExceptionResponse) or r.isError():
        return {"exception": r.exception_code}
    return f(r)
bits = lambda n: lambda r: [int(b) for b in r.bits[:n]]
regs = lambda r: r.registers
ok = lambda r: "ok"
def unit1(request):
    request.unit_id = 1  # pymodbus 3.0 takes no unit for these in their constructors
    return request
info = lambda r: [r.conformity, r.more_follows, {str(k): v.decode() for k, v in r.information.items()}]
c = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]))
c.connect()
out = [
    show(c.read_holding_registers(100, 3, slave=1), regs),
    show(c.read_holding_registers(102, 2, slave=1), regs),
    show(c.read_holding_registers(110, 2, slave=1), regs),
    show(c.read_holding_registers(120, 4, slave=1), regs),
    show(c.read_holding_registers(109, 1, slave=1), regs),
    show(c.read_input_registers(100, 1, slave=1), regs),
    show(c.read_input_registers(105, 4, slave=1), regs),
    show(c.read_input_registers(101, 1, slave=1), regs),
    show(c.read_coils(100, 1, slave=1), bits(1)),
    show(c.read_coils(103, 1, slave=1), bits(1)),
    show(c.read_coils(100, 4, slave=1), bits(4)),
    show(c.read_discrete_inputs(100, 1, slave=1), bits(1)),
    show(c.read_discrete_inputs(99, 2, slave=1), bits(2)),
    show(c.write_register(102, 15000, slave=1), ok),
    show(c.write_register(103, 1, slave=1), ok),
    show(c.write_coil(103, True, slave=1), ok),
    show(c.write_coil(101, True, slave=1), ok),
    show(c.write_coils(100, [False], slave=1), ok),
    show(c.write_registers(110, [1, 2], slave=1), ok),
    show(c.write_registers(111, [1, 2], slave=1), ok),
    show(c.execute(unit1(MaskWriteRegisterRequest(102, 0xFF00, 0x0001))), ok),
    show(c.execute(unit1(ReadWriteMultipleRegistersRequest(read_address=100, read_count=3, write_address=100, write_registers=[0x3F80, 0]))), regs),
    show(c.execute(unit1(ReadWriteMultipleRegistersRequest(read_address=100, read_count=4, write_address=100, write_registers=[0]))), regs),
    show(c.read_coils(100, 1, slave=1), bits(1)),
    show(c.read_coils(103, 1, slave=1), bits(1)),
    show(c.read_holding_registers(110, 2, slave=1), regs),
    show(c.execute(unit1(ReturnQueryDataRequest(0x1234))), lambda r: list(r.message)),
    show(c.execute(unit1(ReportSlaveIdRequest())), lambda r: [r.identifier.hex(), r.status]),
    show(c.execute(unit1(ReadDeviceInformationRequest(1, 0))), info),
    show(c.execute(unit1(ReadDeviceInformationRequest(2, 0))), lambda r: sorted(r.information)),
    show(c.execute(unit1(ReadDeviceInformationRequest(3, 0))), lambda r: [r.conformity, sorted(r.information)]),
    show(c.execute(unit1(ReadDeviceInformationRequest(4, 130))), info),
    show(c.execute(unit1(ReadDeviceInformationRequest(4, 5))), ok),
]
c.close()
def other(port):
    c = ModbusTcpClient("127.0.0.1", port=port)
    c.connect()
    r = [show(c.execute(unit1(ReportSlaveIdRequest())), ok), show(c.execute(unit1(ReadDeviceInformationRequest(2, 0))), info),
         show(c.read_coils(100, 1, slave=1), bits(1)), show(c.read_holding_registers(10, 2, slave=1), regs)]
    c.close()
    return r
out.append(other(int(sys.argv[2])))
out.append(other(int(sys.argv[3])))
print(json.dumps(out))
)";
  auto py = run_program({"/usr/bin/python3", "-c", script, std::to_string(port_of(lines[0])),
                         std::to_string(port_of(lines[1])), std::to_string(port_of(lines[2]))});
  ASSERT_EQ(py.code, 0) << py.output;
  auto got = json::parse(py.output);
  const json ex1 = {{"exception", 1}}, ex2 = {{"exception", 2}};
  struct Case {
    const char* what;
    json expected;
  };
  const Case cases[] = {
      {"3: float32 12.5, then Speed 1450.34 / 0.1 rounded", {0x4148, 0x0000, 14503}},
      {"3: into the gap after Speed", ex2},
      {"3: int32 -70000, low word first", {0xEE90, 0xFFFE}},
      {"3: an unscaled counter counts whole units", {0, 1, 0x2A05, 0xF200}},
      {"3: an address in a gap", ex2},
      {"4: int16 -12.34 / 0.01", {0xFB2E}},
      {"4: float64 2.5", {0x4004, 0, 0, 0}},
      {"4: an address in a gap", ex2},
      {"1: Run", {1}},
      {"1: Alarm", {0}},
      {"1: across the gap between the coils", ex2},
      {"2: Door", {1}},
      {"2: from an address before the table", ex2},
      {"6", "ok"},
      {"6: in the gap", ex2},
      {"5", "ok"},
      {"5: in the gap", ex2},
      {"15", "ok"},
      {"16", "ok"},
      {"16: one past Pressure", ex2},
      {"22", "ok"},
      {"23: written before read", {0x3F80, 0, (15000 & 0xFF00) | 1}},
      {"23: the read passes into the gap", ex2},
      {"1: written by 15", {0}},
      {"1: written by 5", {1}},
      {"3: written by 16", {1, 2}},
      {"8/0", {0x1234}},
      {"17", {"4201ff", true}},
      {"43/14 basic: objects 0-2, conformity by the extended object",
       {0x83, 0, {{"0", "Acme Pumps"}, {"1", "P-1"}, {"2", "1.0"}}}},
      {"43/14 regular", {0, 1, 2, 4, 6}},
      {"43/14 extended", {0x83, {0, 1, 2, 4, 6, 130}}},
      {"43/14 individual", {0x83, 0, {{"130", "board B"}}}},
      {"43/14 individual, an object the template lacks", ex2},
      {"regular objects only, no server id",
       {ex1, {0x82, 0, {{"0", "Acme"}, {"1", "P-1"}, {"2", "1.0"}, {"3", "example.com"}}}, {1}, ex2}},
      {"a plain template answers as it always did", {ex1, ex1, ex1, {0x3F80, 0}}},
  };
  ASSERT_EQ(got.size(), std::size(cases)) << got.dump();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].expected) << cases[i].what;
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait_exit(), 0);
}

// The built-in templates gained identification objects and explicit counter types, and must not have
// moved a register: each holds one block of holding registers from its base address, every quantity a
// float32 (two registers) or, if a counter, a uint64 (four) right after the one before it. (The six
// first; those after them follow other devices' maps.)
TEST(TemplateMap, BuiltInTemplatesKeepTheirRegisters) {
  ASSERT_GE(builtin_templates().size(), 6u);
  for (const auto& builtin : std::span(builtin_templates()).first(6)) {
    SCOPED_TRACE(builtin.id);
    auto profile = std::make_shared<const SimDeviceProfile>(*load_template(builtin.id, "."));
    DeviceSpec spec;
    spec.name = "d";
    spec.profile = profile;
    FleetDevice device;
    device.spec = &spec;
    device.model = std::make_shared<const SimModel>(*profile);
    FleetUnit unit(device, 1, 7);
    for (int i = 0; i < 20; ++i) unit.tick();

    std::vector<std::uint16_t> expected;
    for (std::size_t i = 0; i < profile->registers.size(); ++i) {
      const double v = unit.values()[i];
      if (profile->registers[i].is_counter) {
        const auto n = static_cast<std::uint64_t>(std::max(0.0, v));
        for (int shift = 48; shift >= 0; shift -= 16) expected.push_back(static_cast<std::uint16_t>(n >> shift));
      } else {
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        expected.push_back(static_cast<std::uint16_t>(bits >> 16));
        expected.push_back(static_cast<std::uint16_t>(bits));
      }
    }
    const auto& t = unit.tables();
    ASSERT_EQ(t.holding().blocks().size(), 1u);
    EXPECT_EQ(t.holding().blocks()[0].start, profile->base_address);
    const auto held = t.holding().values(t.holding().blocks()[0]);
    EXPECT_EQ(std::vector<std::uint16_t>(held.begin(), held.end()), expected);
    EXPECT_TRUE(t.input().empty() && t.coils().empty() && t.discrete_inputs().empty());
    // Each gives its device's identification objects.
    ASSERT_TRUE(t.identification() && profile->identification);
    EXPECT_EQ(t.identification()->objects().at(0), profile->identification->at(0));
  }
}

}  // namespace
}  // namespace brimlet::fleet_test
