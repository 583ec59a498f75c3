#include "engine/fleet/fleet_spec.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/core/json_read.hpp"
#include "engine/core/socket_address.hpp"
#include "engine/fleet/fleet_schema.hpp"
#include "engine/fleet/template_source.hpp"

namespace brimlet {

namespace {

using nlohmann::json;

constexpr std::uint64_t kDefaultTick = 1000;
// Modbus over serial line guide, section 2.2: 0 is the broadcast address, 248 to 255 are reserved.
constexpr unsigned kMaxSerialUnit = 247;

std::uint64_t random_seed() {
  std::random_device device;
  // 53 bits: the seed survives a trip through any JSON reader.
  return ((std::uint64_t{device()} << 32) | device()) & ((std::uint64_t{1} << 53) - 1);
}

std::string endpoint_text(const Transport& transport) {
  if (const auto* tcp = std::get_if<TcpTransport>(&transport)) {
    const auto& a = tcp->endpoint.address();
    auto host = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
    return host + ":" + std::to_string(tcp->endpoint.port());
  }
  if (const auto* serial = std::get_if<SerialTransport>(&transport)) return serial->path;
  return "virtual port \"" + std::get<VirtualTransport>(transport).name + "\"";
}

bool same_line(const LineSettings& a, const LineSettings& b) {
  return a.baud_rate == b.baud_rate && a.data_bits == b.data_bits && a.stop_bits == b.stop_bits && a.parity == b.parity;
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// Issues of one document, each placed at a device (by its position) or at the fleet's own fields.
class Issues {
 public:
  Issues(const json& document, CappedIssues<FleetIssue>& out) : document_(document), out_(out) {}

  void add(std::optional<std::size_t> device, JsonPath field, std::string message) {
    std::string name;
    if (device) {
      const json& d = document_["devices"][*device];
      if (d.is_object() && d.contains("name") && d["name"].is_string()) name = d["name"].get<std::string>();
    }
    out_.push_back({device, std::move(name), std::move(field), std::move(message)});
  }

  // A path from the document's root: "devices[i]. ..." belongs to device i.
  void add_at(const JsonPath& path, std::string message) {
    const auto& steps = path.steps();
    if (steps.size() >= 2 && steps[0] == JsonPathStep{std::string("devices")} &&
        std::holds_alternative<std::size_t>(steps[1])) {
      add(std::get<std::size_t>(steps[1]), path.tail(2), std::move(message));
    } else {
      add(std::nullopt, path, std::move(message));
    }
  }

  void add_left_out(std::size_t count) { out_.add_left_out(count); }

  bool any() const { return !out_.empty(); }

 private:
  const json& document_;
  CappedIssues<FleetIssue>& out_;
};

std::optional<Transport> read_transport(const json& d, std::size_t index, const std::filesystem::path& base_dir,
                                        Issues& issues) {
  if (d.contains("tcp")) {
    auto text = d["tcp"].get<std::string>();
    auto endpoint = parse_socket_address(text);
    if (!endpoint) {
      issues.add(index, JsonPath{"tcp"},
                 in_quotes(text) +
                     " is not HOST:PORT with an IP address as the host (for example 0.0.0.0:5020, "
                     "127.0.0.1:0 or [::]:5020)");
      return std::nullopt;
    }
    return TcpTransport{*endpoint};
  }
  if (d.contains("rtu")) {
    const json& r = d["rtu"];
    SerialTransport serial{r["port"].get<std::string>(), {}};
    serial.line.baud_rate = r.value("baud", 9600u);
    serial.line.data_bits = r.value("dataBits", 8u);
    serial.line.stop_bits = r.value("stopBits", 1u);
    serial.line.parity = r.contains("parity") ? json_read::read<RtuParity>(r["parity"]) : RtuParity::none;
    return serial;
  }
  const json& v = d["virtual"];
  if (v.is_string()) return VirtualTransport{v.get<std::string>(), {}};
  VirtualTransport port{v["name"].get<std::string>(), {}};
  // The schema lets through three octal digits only.
  if (v.contains("mode")) port.access.mode = static_cast<unsigned>(std::stoul(v["mode"].get<std::string>(), nullptr, 8));
  if (v.contains("group")) port.access.group = v["group"].get<std::string>();
  if (v.contains("link")) port.access.link = (base_dir / v["link"].get<std::string>()).lexically_normal().string();
  return port;
}

bool same_access(const TerminalAccess& a, const TerminalAccess& b) {
  return a.mode == b.mode && a.group == b.group && a.link == b.link;
}

// Devices that share a transport meet here: a TCP address with a port (port 0 gives every device a port
// of its own), a serial device path, a virtual port's name.
std::optional<std::string> sharing_key(const Transport& transport) {
  if (const auto* tcp = std::get_if<TcpTransport>(&transport)) {
    if (tcp->endpoint.port() == 0) return std::nullopt;
    return "tcp " + endpoint_text(transport);
  }
  if (const auto* serial = std::get_if<SerialTransport>(&transport)) return "rtu " + serial->path;
  return "virtual " + std::get<VirtualTransport>(transport).name;
}

FaultContext fault_context(const Transport& transport, const std::vector<std::uint8_t>& units) {
  FaultContext context;
  context.units = units;
  context.serial = !std::holds_alternative<TcpTransport>(transport);
  if (const auto* serial = std::get_if<SerialTransport>(&transport)) context.baud = serial->line.baud_rate;
  return context;
}

// One device's own fields; its transport goes to `transport`.
std::optional<DeviceSpec> read_device(const json& d, std::size_t index, const json& fleet, std::uint64_t fleet_seed,
                                      const std::filesystem::path& base_dir, std::optional<Transport>& transport,
                                      Issues& issues) {
  DeviceSpec device;
  device.name = d.contains("name") ? d["name"].get<std::string>() : "device-" + std::to_string(index + 1);
  device.template_ref = d["template"].get<std::string>();
  device.units = d.contains("units") ? d["units"].get<std::vector<std::uint8_t>>() : std::vector<std::uint8_t>{1};
  device.tick = std::chrono::milliseconds(d.value("tick", fleet.value("tick", kDefaultTick)));
  device.seed = d.value("seed", fleet_seed);

  transport = read_transport(d, index, base_dir, issues);
  if (!transport) return std::nullopt;
  bool ok = true;
  if (!std::holds_alternative<TcpTransport>(*transport)) {
    for (std::size_t k = 0; k < device.units.size(); ++k) {
      if (device.units[k] == 0 || device.units[k] > kMaxSerialUnit) {
        issues.add(index, JsonPath{"units"} / k,
                   "a serial line's unit ids are 1 to 247, not " + std::to_string(device.units[k]) +
                       " (0 is the broadcast address)");
        ok = false;
      }
    }
  }
  if (d.contains("faults")) {
    JsonIssues found;
    device.faults = read_fault_rules(d["faults"], fault_context(*transport, device.units), found);
    for (const auto& i : found) issues.add(index, JsonPath{"faults"} / i.path, i.message);
    issues.add_left_out(found.left_out());
    ok = ok && found.empty();
  }
  if (!ok) return std::nullopt;
  return device;
}

// Groups the devices by the transport they share; unit ids must not collide on one, and devices on one
// serial line must agree on its settings.
std::vector<EndpointSpec> group_endpoints(std::vector<DeviceSpec>& devices, std::vector<Transport>& transports,
                                          const std::vector<std::size_t>& positions, Issues& issues) {
  std::vector<EndpointSpec> endpoints;
  // Which device has each unit id of an endpoint: one lookup per unit, however many devices share it.
  std::vector<std::array<std::optional<std::size_t>, 256>> owners;
  std::map<std::string, std::size_t> shared;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    auto key = sharing_key(transports[i]);
    auto found = key ? shared.find(*key) : shared.end();
    if (found == shared.end()) {
      if (key) shared.emplace(*key, endpoints.size());
      devices[i].endpoint = endpoints.size();
      endpoints.push_back({transports[i], {i}});
      owners.emplace_back();
      for (auto unit : devices[i].units) owners.back()[unit] = i;
      continue;
    }
    auto& endpoint = endpoints[found->second];
    auto& owner = owners[found->second];
    const auto& first = devices[endpoint.devices.front()];
    if (const auto* serial = std::get_if<SerialTransport>(&transports[i])) {
      if (!same_line(serial->line, std::get<SerialTransport>(endpoint.transport).line)) {
        issues.add(
            positions[i], JsonPath{"rtu"},
            "the line settings of " + serial->path + " differ from those device " + in_quotes(first.name) + " gives");
        continue;
      }
    }
    // The first device that names a virtual port says how it is reached; others may repeat it.
    if (const auto* port = std::get_if<VirtualTransport>(&transports[i])) {
      const auto& access = port->access;
      if ((access.mode || access.group || access.link) &&
          !same_access(access, std::get<VirtualTransport>(endpoint.transport).access)) {
        issues.add(positions[i], JsonPath{"virtual"},
                   "the link, mode or group of virtual port \"" + port->name + "\" differ from those device " +
                       in_quotes(first.name) + " gives");
        continue;
      }
    }
    for (std::size_t k = 0; k < devices[i].units.size(); ++k) {
      const auto unit = devices[i].units[k];
      if (owner[unit]) {
        issues.add(positions[i], JsonPath{"units"} / k,
                   "unit " + std::to_string(unit) + " on " + endpoint_text(transports[i]) + " is also device " +
                       in_quotes(devices[*owner[unit]].name) + "'s");
      } else {
        owner[unit] = i;
      }
    }
    devices[i].endpoint = found->second;
    endpoint.devices.push_back(i);
  }
  return endpoints;
}

}  // namespace

std::string_view transport_kind(const Transport& transport) {
  static constexpr std::string_view names[] = {"tcp", "rtu", "virtual"};
  return names[transport.index()];
}

std::string format_issue(const std::string& source, const FleetIssue& issue) {
  std::string out = source + ": ";
  if (issue.device) {
    out += issue.device_name.empty() ? "devices[" + std::to_string(*issue.device) + "]"
                                     : "device " + in_quotes(issue.device_name);
    out += ": ";
  }
  if (!issue.field.empty()) out += "field " + in_quotes(issue.field.text()) + ": ";
  return out + issue.message;
}

FleetRead read_fleet(const json& document, const std::filesystem::path& base_dir, std::optional<std::uint64_t> seed) {
  FleetRead read;
  Issues issues(document, read.issues);
  auto schema_issues = validate_fleet_document(document);
  for (const auto& issue : schema_issues) issues.add_at(issue.path, issue.message);
  issues.add_left_out(schema_issues.left_out());
  if (issues.any()) return read;

  FleetSpec fleet;
  fleet.seed = seed ? *seed : document.contains("seed") ? document["seed"].get<std::uint64_t>() : random_seed();

  std::vector<Transport> transports;
  std::vector<std::size_t> positions;  // of each read device in the document
  std::map<std::string, std::size_t> names;
  std::map<std::string, std::shared_ptr<const SimDeviceProfile>> templates;
  const json& list = document["devices"];
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::optional<Transport> transport;
    auto device = read_device(list[i], i, document, fleet.seed, base_dir, transport, issues);
    if (!device) continue;
    if (auto [at, fresh] = names.emplace(device->name, i); !fresh) {
      issues.add(i, JsonPath{"name"},
                 in_quotes(device->name) + " is also the name of devices[" + std::to_string(at->second) + "]");
      continue;
    }
    auto& profile = templates[device->template_ref];
    if (!profile) {
      auto loaded = load_template(device->template_ref, base_dir);
      if (!loaded) {
        templates.erase(device->template_ref);
        issues.add(i, JsonPath{"template"}, loaded.error());
        continue;
      }
      profile = std::make_shared<const SimDeviceProfile>(std::move(*loaded));
    }
    device->profile = profile;
    fleet.devices.push_back(std::move(*device));
    transports.push_back(std::move(*transport));
    positions.push_back(i);
  }
  fleet.endpoints = group_endpoints(fleet.devices, transports, positions, issues);
  if (issues.any()) return read;
  read.spec = std::move(fleet);
  return read;
}

FaultContext fault_context(const DeviceSpec& device, const FleetSpec& fleet) {
  return fault_context(fleet.endpoints[device.endpoint].transport, device.units);
}

}  // namespace brimlet
