// Fleet files as brimlet simulate reads them: the schema, the checks beyond it, and what a good file
// becomes. Every mistake is reported with the device and the field it concerns.

#include <gtest/gtest.h>

#include "engine/fleet/builtin_templates.hpp"
#include "engine/fleet/fleet_spec.hpp"
#include "engine/fleet/json_file.hpp"
#include "engine/fleet/template_source.hpp"
#include "tests/fleet/simulator.hpp"

namespace brimlet::fleet_test {
namespace {

std::vector<std::string> issues_of(const std::string& text, const std::filesystem::path& base = ".") {
  auto document = parse_json_text(text);
  EXPECT_TRUE(document) << document.error();
  auto read = read_fleet(*document, base, std::nullopt);
  std::vector<std::string> out;
  for (const auto& issue : read.issues) out.push_back(format_issue("plant.json", issue));
  EXPECT_EQ(read.spec.has_value(), out.empty());
  return out;
}

struct BadFleet {
  const char* what;
  std::string fleet;
  std::vector<std::string> issues;
};

// One device around the mistake, so that each case shows what it is about.
std::string one_device(const std::string& fields) {
  return R"({"devices": [{"name": "m1", "template": "pm5560", )" + fields + "}]}";
}

TEST(FleetFile, EveryKindOfMistakeNamesTheDeviceAndTheField) {
  const BadFleet cases[] = {
      {"no devices", R"({"devices": []})", {R"(plant.json: field "devices": must not be empty)"}},
      {"unknown fleet field",
       R"({"devices": [{"template": "pm5560", "tcp": "127.0.0.1:0"}], "sed": 1})",
       {R"(plant.json: field "sed": is not a known field (known fields: "devices", "seed" and "tick"))"}},
      {"unknown device field, unnamed device",
       R"({"devices": [{"template": "pm5560", "tpc": "127.0.0.1:0"}]})",
       {R"(plant.json: devices[0]: needs exactly one of the fields "tcp", "rtu" or "virtual")",
        R"(plant.json: devices[0]: field "tpc": is not a known field (known fields: "faults", "name", "rtu", "seed", )"
        R"("tcp", "template", "tick", "units" and "virtual"))"}},
      {"two transports",
       one_device(R"("tcp": "127.0.0.1:0", "virtual": "v")"),
       {R"(plant.json: device "m1": needs exactly one of the fields "tcp", "rtu" or "virtual")"}},
      {"missing template",
       R"({"devices": [{"name": "m1", "tcp": "127.0.0.1:0"}]})",
       {R"(plant.json: device "m1": field "template": is required)"}},
      {"wrong type",
       one_device(R"("tcp": "127.0.0.1:0", "tick": "fast")"),
       {R"(plant.json: device "m1": field "tick": must be an integer, not string "fast")"}},
      {"out of range, twice listed",
       one_device(R"("tcp": "127.0.0.1:0", "units": [300, 2, 2])"),
       {R"(plant.json: device "m1": field "units[0]": must be at most 255, not integer `300`)",
        R"(plant.json: device "m1": field "units": lists the same value twice (items 1 and 2))"}},
      {"a virtual port given as neither a name nor an object, or with a mode that is not octal",
       R"({"devices": [{"name": "a", "template": "pm5560", "virtual": 5},
                       {"name": "b", "template": "pm5560", "virtual": {"name": "bus", "mode": "0999"}}]})",
       {R"(plant.json: device "a": field "virtual": must be a string or an object, not integer `5`)",
        R"(plant.json: device "b": field "virtual.mode": must match "^0?[0-7]{3}$", not string "0999")"}},
      {"two devices on one virtual port, reached differently",
       R"({"devices": [{"name": "a", "template": "pm5560", "virtual": {"name": "bus", "link": "/tmp/a"}},
                       {"name": "b", "template": "pm5560", "virtual": {"name": "bus", "mode": "660"}, "units": [2]}]})",
       {R"(plant.json: device "b": field "virtual": the link, mode or group of virtual port "bus" differ from those )"
        R"(device "a" gives)"}},
      {"bad enum, nested",
       one_device(R"("rtu": {"port": "/dev/ttyS0", "parity": "mark"})"),
       {R"(plant.json: device "m1": field "rtu.parity": must be one of "none", "even" or "odd", not string "mark")"}},
      {"fault without its own field, rate above 1",
       one_device(R"("tcp": "127.0.0.1:0", "faults": [{"kind": "delay", "rate": 1.5}])"),
       {R"(plant.json: device "m1": field "faults[0].rate": must be at most 1, not floating point `1.5`)",
        R"(plant.json: device "m1": field "faults[0].ms": is required)"}},
      {"address that is not an IP literal",
       one_device(R"("tcp": "localhost:502")"),
       {R"(plant.json: device "m1": field "tcp": "localhost:502" is not HOST:PORT with an IP address as the host )"
        R"((for example 0.0.0.0:5020, 127.0.0.1:0 or [::]:5020))"}},
      {"broadcast unit on a serial line",
       one_device(R"("virtual": "bus", "units": [0, 248])"),
       {R"(plant.json: device "m1": field "units[0]": a serial line's unit ids are 1 to 247, not 0 (0 is the )"
        R"(broadcast address))",
        R"(plant.json: device "m1": field "units[1]": a serial line's unit ids are 1 to 247, not 248 (0 is the )"
        R"(broadcast address))"}},
      {"fault fields of another kind, faults of another transport",
       one_device(R"("tcp": "127.0.0.1:0", "units": [1, 2], "faults": [{"kind": "drop", "code": 3},
                 {"kind": "crc"}, {"kind": "exception", "code": 4, "units": [3], "registers": {"start": 65535,
                 "count": 2}}])"),
       {R"(plant.json: device "m1": field "faults[0].code": is not a field of a "drop" fault (its fields: kind, )"
        R"(rate, functions, registers, units, from, for, every, afterRequests))",
        R"(plant.json: device "m1": field "faults[1].kind": "crc" faults apply to serial devices (rtu, virtual) only)",
        R"(plant.json: device "m1": field "faults[2].registers.count": reaches past register 65535)",
        R"(plant.json: device "m1": field "faults[2].units[0]": unit 3 is not one of the device's units (1, 2))"}},
      {"close on a serial line, a split pause too short",
       one_device(R"("rtu": {"port": "/dev/ttyS0", "baud": 9600}, "faults": [{"kind": "close", "after": 3},
                 {"kind": "split", "pauseMs": 3}])"),
       {R"(plant.json: device "m1": field "faults[0].kind": "close" faults apply to TCP devices only: a serial )"
        R"(line has no connection)",
        R"(plant.json: device "m1": field "faults[1].pauseMs": must be longer than 3.5 characters, 4.01 ms at )"
        R"(9600 baud)"}},
      {"a name twice, a unit twice on one port",
       R"({"devices": [{"name": "a", "template": "pm5560", "tcp": "127.0.0.1:5999"},
                       {"name": "b", "template": "sma-inverter", "tcp": "127.0.0.1:5999", "units": [2, 1]},
                       {"name": "a", "template": "pm5560", "tcp": "127.0.0.1:0"}]})",
       {R"(plant.json: device "a": field "name": "a" is also the name of devices[0])",
        R"(plant.json: device "b": field "units[1]": unit 1 on 127.0.0.1:5999 is also device "a"'s)"}},
      {"one serial line, two speeds",
       R"({"devices": [{"name": "a", "template": "pm5560", "rtu": {"port": "/dev/ttyS0", "baud": 19200}},
                       {"name": "b", "template": "pm5560", "rtu": {"port": "/dev/ttyS0"}, "units": [2]}]})",
       {R"(plant.json: device "b": field "rtu": the line settings of /dev/ttyS0 differ from those device "a" gives)"}},
      {"templates that cannot be found or read",
       R"({"devices": [{"name": "a", "template": "pm5561", "tcp": "127.0.0.1:0"},
                       {"name": "b", "template": "missing.json", "tcp": "127.0.0.1:0"}]})",
       {R"(plant.json: device "a": field "template": no built-in template "pm5561" (built-in: pm5560, sma-inverter, )"
        R"(eh-flowmeter, abb-analyzer, daniel-flow, raritan-pdu, sdm630, sunspec-inverter; a template file is named by a path ending in .json))",
        R"(plant.json: device "b": field "template": cannot read the template file "missing.json": No such file or )"
        R"(directory)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(issues_of(c.fleet), c.issues);
  }
}

TEST(FleetFile, TemplateFilesAreReadRelativeToTheFleetAndChecked) {
  ScratchDir dir;
  auto q = R"({"name": "q", "unit": "V", "description": "", "initial": 1, "min": 0, "max": 2, "drift": 0,
               "isCounter": true, "counterRate": 0})";
  dir.write("mine.json", std::string(R"({"id": "mine", "manufacturer": "M", "model": "M1", "description": "d",
                                          "baseAddress": 10, "registers": [)") +
                             q + "]}");
  dir.write("too-high.json", std::string(R"({"id": "x", "manufacturer": "M", "model": "M1", "description": "d",
                                              "baseAddress": 65534, "registers": [)") +
                                 q + "]}");
  dir.write("broken.json", R"({"id": "x", "registers": []})");
  auto issues = issues_of(R"({"devices": [{"name": "a", "template": "mine.json", "tcp": "127.0.0.1:0"},
                                          {"name": "b", "template": "./too-high.json", "tcp": "127.0.0.1:0"},
                                          {"name": "c", "template": "broken.json", "tcp": "127.0.0.1:0"}]})",
                          dir.path());
  EXPECT_EQ(issues, (std::vector<std::string>{
                        R"(plant.json: device "b": field "template": template file "./too-high.json": quantity "q" )"
                        R"((registers[0]): holding registers 65534..65537 reach past address 65535)",
                        R"(plant.json: device "c": field "template": template file "broken.json": missing field )"
                        R"(`manufacturer`)"}));
  auto profile = load_template("mine.json", dir.path());
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->model, "M1");
}

TEST(FleetFile, AGoodFileBecomesDevicesWithDefaultsAndSharedEndpoints) {
  auto document = parse_json_text(R"({
    "seed": 7, "tick": 500,
    "devices": [
      {"template": "pm5560", "tcp": "127.0.0.1:5020", "units": [1, 2]},
      {"name": "flow", "template": "eh-flowmeter", "tcp": "127.0.0.1:5020", "units": [3], "tick": 2000, "seed": 9},
      {"name": "any-port-1", "template": "pm5560", "tcp": "127.0.0.1:0"},
      {"name": "any-port-2", "template": "pm5560", "tcp": "127.0.0.1:0"},
      {"name": "bus-a", "template": "abb-analyzer", "virtual": "bus"},
      {"name": "bus-b", "template": "abb-analyzer", "virtual": "bus", "units": [2]}
    ]})");
  ASSERT_TRUE(document);
  auto read = read_fleet(*document, ".", std::nullopt);
  ASSERT_TRUE(read.spec) << format_issue("plant.json", read.issues.front());
  const auto& fleet = *read.spec;
  EXPECT_EQ(fleet.seed, 7u);
  ASSERT_EQ(fleet.devices.size(), 6u);
  EXPECT_EQ(fleet.devices[0].name, "device-1");
  EXPECT_EQ(fleet.devices[0].tick, std::chrono::milliseconds(500));
  EXPECT_EQ(fleet.devices[0].seed, 7u);
  EXPECT_EQ(fleet.devices[1].tick, std::chrono::milliseconds(2000));
  EXPECT_EQ(fleet.devices[1].seed, 9u);
  EXPECT_EQ(fleet.devices[2].units, std::vector<std::uint8_t>{1});
  // Devices of one template share it.
  EXPECT_EQ(fleet.devices[0].profile, fleet.devices[2].profile);
  // One port shared, two ports of their own (port 0), one virtual port shared.
  ASSERT_EQ(fleet.endpoints.size(), 4u);
  EXPECT_EQ(fleet.endpoints[0].devices, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(fleet.endpoints[1].devices, std::vector<std::size_t>{2});
  EXPECT_EQ(fleet.endpoints[2].devices, std::vector<std::size_t>{3});
  EXPECT_EQ(fleet.endpoints[3].devices, (std::vector<std::size_t>{4, 5}));

  // A seed given to the reader (--seed) replaces the file's; without either, each fleet gets its own.
  EXPECT_EQ(read_fleet(*document, ".", 99).spec->seed, 99u);
  auto unseeded = parse_json_text(R"({"devices": [{"template": "pm5560", "tcp": "127.0.0.1:0"}]})");
  EXPECT_NE(read_fleet(*unseeded, ".", std::nullopt).spec->seed, read_fleet(*unseeded, ".", std::nullopt).spec->seed);
}

TEST(FleetFile, TheRepositorysFleetsAndBuiltInTemplatesLoad) {
  ASSERT_EQ(builtin_templates().size(), 8u);
  for (const auto& t : builtin_templates()) {
    auto profile = load_template(t.id, ".");
    ASSERT_TRUE(profile) << t.id << ": " << profile.error();
    EXPECT_EQ(profile->id, t.id);
  }
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(BRIMLET_SOURCE_DIR) / "deploy" / "fleets")) {
    SCOPED_TRACE(entry.path().filename().string());
    auto document = read_json_file(entry.path());
    ASSERT_TRUE(document) << document.error();
    auto read = read_fleet(*document, entry.path().parent_path(), std::nullopt);
    EXPECT_TRUE(read.spec) << format_issue(entry.path().filename().string(), read.issues.front());
  }
}

}  // namespace
}  // namespace brimlet::fleet_test
