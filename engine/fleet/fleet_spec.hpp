#pragma once

// A fleet of simulated devices as its file describes it, checked and ready to start: every device with
// its template loaded, its transport, unit ids, tick, seed and fault rules, and the transports
// (endpoints) the devices share.
//
// A fleet file is checked against its JSON Schema first, then for what a schema cannot say: unique
// names, addresses that parse, unit ids that collide on a shared port or line, line settings that
// disagree, fault fields of the wrong kind, templates that cannot be found or read. Every issue names
// the device and the field.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/serial_port.hpp"
#include "engine/fleet/fault_rules.hpp"
#include "engine/fleet/json_path.hpp"
#include "engine/sim/profile.hpp"
#include "engine/slave/virtual_port.hpp"

namespace brimlet {

struct TcpTransport {
  boost::asio::ip::tcp::endpoint endpoint;
};
struct SerialTransport {
  std::string path;
  LineSettings line;
};
struct VirtualTransport {
  std::string name;  // devices naming the same virtual port share one pseudo-terminal
  TerminalAccess access;  // the link (an absolute path), mode and group of its terminal end
};
using Transport = std::variant<TcpTransport, SerialTransport, VirtualTransport>;

std::string_view transport_kind(const Transport& transport);  // "tcp", "rtu", "virtual"

struct DeviceSpec {
  std::string name;
  std::string template_ref;                         // as written: a built-in id or a file path
  std::shared_ptr<const SimDeviceProfile> profile;  // shared by the devices of one template
  std::size_t endpoint = 0;                         // index into FleetSpec::endpoints
  std::vector<std::uint8_t> units;
  std::chrono::milliseconds tick{1000};
  std::uint64_t seed = 0;  // the device's own, or the fleet's
  std::vector<FaultRule> faults;
};

// One listener, serial line or virtual port, and the devices behind it.
struct EndpointSpec {
  Transport transport;
  std::vector<std::size_t> devices;
};

struct FleetSpec {
  std::uint64_t seed = 0;
  std::vector<DeviceSpec> devices;
  std::vector<EndpointSpec> endpoints;
};

// An issue with a fleet document: the device it concerns (none for the fleet's own fields), that
// device's name as the file gives it, and the field inside the device (or the fleet).
struct FleetIssue {
  std::optional<std::size_t> device;
  std::string device_name;
  JsonPath field;
  std::string message;
};

// `source: device "meter-1": field "units[0]": must be at most 247`.
std::string format_issue(const std::string& source, const FleetIssue& issue);

struct FleetRead {
  std::optional<FleetSpec> spec;  // when there are no issues
  CappedIssues<FleetIssue> issues;
};

// Checks and reads a fleet document. Template files are read relative to `base_dir`. `seed` replaces the
// document's own seed; without either the fleet gets a random one.
FleetRead read_fleet(const nlohmann::json& document, const std::filesystem::path& base_dir,
                     std::optional<std::uint64_t> seed);

// What `device` of `fleet` checks its fault rules against (its transport and units).
FaultContext fault_context(const DeviceSpec& device, const FleetSpec& fleet);

}  // namespace brimlet
