// One message from the interface, as outside bytes reach the engine: the wire's JSON reader (a
// WebSocket call, and the same bytes as the body of POST /api/<cmd>), then the argument readers of
// every engine command on the arguments it carries. Whatever the bytes, each reader answers with a
// value or an error text (an invocation error for arguments): nothing else may escape, and nothing
// may crash. The readers are those the commands use (Args::get with the command's key and type); the
// table below must name every command the engine registers, which is checked at start.

#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "app/server/wire_format.hpp"
#include "engine/core/records.hpp"
#include "engine/engine.hpp"
#include "engine/master/tag_block.hpp"
#include "engine/sim/profile.hpp"
#include "engine/slave/unit_arg.hpp"

namespace {

using namespace brimlet;

using ReadArgs = std::function<void(const Args&)>;

template <class... Types, class... Keys>
ReadArgs reads(Keys... keys) {
  return [=](const Args& args) { (static_cast<void>(args.get<Types>(keys)), ...); };
}

// The same, and the optional "unit" of the commands that address one unit of the slave.
template <class... Types, class... Keys>
ReadArgs unit_reads(Keys... keys) {
  return [=](const Args& args) {
    (static_cast<void>(args.get<Types>(keys)), ...);
    unit_arg(args);
  };
}

const std::map<std::string, ReadArgs>& commands() {
  static const std::map<std::string, ReadArgs> table = {
      {"connect", reads<ModbusConfig>("config")},
      {"connect_rtu",
       [](const Args& a) {
         a.get<RtuSerialConfig>("serialConfig");
         a.get<std::uint8_t>("unitId");
         a.get_or<std::uint64_t>("timeoutMs", 5000);
       }},
      {"connect_rtu_virtual", reads<std::uint8_t>("unitId")},
      {"disconnect", reads<>()},
      {"read_tags", reads<std::vector<ModbusTag>>("tags")},
      {"read_blocks", [](const Args& a) { (void)expand_blocks(a.get<std::vector<TagBlock>>("blocks")); }},
      {"write_tag", reads<ModbusTag, double>("tag", "value")},
      {"list_serial_ports", reads<>()},
      {"scan_bus", reads<std::uint16_t, std::string, std::uint8_t, std::uint8_t>("registerAddress", "registerArea",
                                                                                 "startId", "endId")},
      {"stop_scan_bus", reads<>()},
      {"scan_network", reads<std::string, std::uint16_t>("subnet", "port")},
      {"auto_detect_rtu", reads<std::string, std::uint8_t>("portName", "unitId")},
      {"slave_start", reads<SlaveConfig>("config")},
      {"slave_start_rtu", reads<RtuSerialConfig, std::uint16_t>("serialConfig", "registerCount")},
      {"slave_start_rtu_virtual", reads<std::uint16_t>("registerCount")},
      {"slave_stop", reads<>()},
      {"slave_read_registers", unit_reads<std::uint16_t, std::uint16_t>("start", "count")},
      {"slave_write_register", unit_reads<std::uint16_t, std::uint16_t>("address", "value")},
      {"sim_load_profile", unit_reads<SimDeviceProfile>("profile")},
      {"sim_start",
       [](const Args& a) {
         unit_reads<SimDeviceProfile, std::uint64_t>("profile", "intervalMs")(a);
         a.get_or<std::optional<std::uint64_t>>("seed", std::nullopt);
       }},
      {"sim_stop", unit_reads<>()},
      {"template_read_blocks", reads<SimDeviceProfile>("profile")},
      {"sim_read_values", unit_reads<>()},
      {"sim_lock_register", unit_reads<std::uint64_t, bool>("registerIndex", "locked")},
      {"open_url", reads<std::string>("url")},
      {"engine_state", reads<>()},
      {"mask_write", reads<std::uint16_t, std::uint16_t, std::uint16_t>("address", "andMask", "orMask")},
      {"read_write_registers", reads<std::uint16_t, std::uint16_t, std::uint16_t, std::vector<std::uint16_t>>(
                                   "readAddress", "readCount", "writeAddress", "values")},
      {"read_device_identification", reads<std::string>("category")},
      {"diagnostics_echo", reads<std::string>("data")},
      {"report_server_id", reads<>()},
      {"raw_request", reads<std::uint8_t, std::string>("functionCode", "data")},
      {"monitor_start", reads<std::string>("port")},
      {"monitor_stop", reads<>()},
      {"monitor_summary", reads<>()},
      {"monitor_export_pcapng", reads<>()},
      {"capture_start", reads<std::string>("file")},
      {"capture_stop", reads<>()},
      {"capture_status", reads<>()},
      {"traffic_export_pcapng", reads<>()},
      {"list_commands", reads<>()},
      {"list_connections", reads<>()},
      {"slave_read_table", unit_reads<std::string>("area")},
      {"slave_write_table", unit_reads<std::string, std::uint16_t, std::uint32_t>("area", "address", "value")},
      {"slave_identification", unit_reads<>()},
      {"slave_set_faults", unit_reads<>()},
      {"slave_faults", unit_reads<>()},
      {"slave_add_unit",
       [](const Args& a) {
         unit_reads<SimDeviceProfile>("profile")(a);
         a.get_or<std::optional<std::uint64_t>>("intervalMs", std::nullopt);
         a.get_or<std::optional<std::uint64_t>>("seed", std::nullopt);
       }},
      {"slave_remove_unit", unit_reads<>()},
      {"slave_units", reads<>()},
  };
  return table;
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Every command the engine registers has its readers here.
void check_table() {
  boost::asio::io_context io;
  EventBus events;
  CommandTable table;
  Engine engine(io.get_executor(), events);
  engine.register_commands(table);
  for (const auto& name : table.names()) {
    if (!commands().contains(name)) {
      std::fprintf(stderr, "command `%s` has no argument readers in fuzz/wire.cpp\n", name.c_str());
      std::abort();
    }
  }
}

void read_arguments(const nlohmann::json& args) {
  if (!args.is_object()) return;  // the command table refuses these before any reader
  for (const auto& [name, read] : commands()) {
    try {
      read(Args(args));
    } catch (const InvocationError&) {
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
      fault("an argument reader let something other than an invocation error escape");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  check_table();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto call = brimlet::wire::read_call(text);
    if (auto* c = std::get_if<brimlet::wire::Call>(&call)) {
      read_arguments(c->args.is_null() ? nlohmann::json::object() : c->args);
      // Replies echo the id, whatever it holds.
      if (brimlet::wire::reply_frame(c->id, brimlet::Reply::failed("x")).empty()) fault("empty reply frame");
    } else {
      const auto& rejected = std::get<brimlet::wire::Rejection>(call);
      if (rejected.error.empty()) fault("a rejection without a reason");
      if (brimlet::wire::error_frame(rejected.id, rejected.error).empty()) fault("empty error frame");
    }
    if (auto body = brimlet::wire::read_api_args(text)) read_arguments(*body);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fault("the wire's reader let an exception escape");
  }
  return 0;
}
