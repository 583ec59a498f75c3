#include "engine/fleet/fleet_reload.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brimlet {

namespace {

bool same_transport(const Transport& a, const Transport& b) {
  if (a.index() != b.index()) return false;
  if (const auto* tcp = std::get_if<TcpTransport>(&a)) return tcp->endpoint == std::get<TcpTransport>(b).endpoint;
  if (const auto* serial = std::get_if<SerialTransport>(&a)) {
    const auto& other = std::get<SerialTransport>(b);
    return serial->path == other.path && serial->line.baud_rate == other.line.baud_rate &&
           serial->line.data_bits == other.line.data_bits && serial->line.stop_bits == other.line.stop_bits &&
           serial->line.parity == other.line.parity;
  }
  const auto& port = std::get<VirtualTransport>(a);
  const auto& other = std::get<VirtualTransport>(b);
  return port.name == other.name && port.access.mode == other.access.mode && port.access.group == other.access.group &&
         port.access.link == other.access.link;
}

// The fields of `fresh` that differ from `running`, as a list for a person ("template, units").
std::string differences(const FleetSpec& running_fleet, const DeviceSpec& running, const FleetSpec& fresh_fleet,
                        const DeviceSpec& fresh) {
  std::string out;
  auto note = [&out](const char* field) { out += (out.empty() ? "" : ", ") + std::string(field); };
  if (running.template_ref != fresh.template_ref) note("template");
  if (!same_transport(running_fleet.endpoints[running.endpoint].transport,
                      fresh_fleet.endpoints[fresh.endpoint].transport))
    note("transport");
  if (running.units != fresh.units) note("units");
  if (running.tick != fresh.tick) note("tick");
  if (running.seed != fresh.seed) note("seed");
  return out;
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

std::string rules_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " rule" : " rules"); }

}  // namespace

ReloadPlan plan_reload(const FleetSpec& running, const FleetSpec& fresh) {
  ReloadPlan plan;
  for (const auto& device : fresh.devices) {
    auto it = std::find_if(running.devices.begin(), running.devices.end(),
                           [&](const DeviceSpec& d) { return d.name == device.name; });
    if (it == running.devices.end()) {
      plan.lines.push_back("device " + in_quotes(device.name) + " is new: not started (restart to add devices)");
      continue;
    }
    if (auto changed = differences(running, *it, fresh, device); !changed.empty()) {
      plan.lines.push_back("device " + in_quotes(device.name) + ": " + changed +
                           " changed: left as it was (restart to apply)");
      continue;
    }
    plan.kept.emplace_back(device.name, device.faults);
  }
  for (const auto& device : running.devices) {
    bool gone = std::none_of(fresh.devices.begin(), fresh.devices.end(),
                             [&](const DeviceSpec& d) { return d.name == device.name; });
    if (gone)
      plan.lines.push_back("device " + in_quotes(device.name) +
                           " is no longer in the file: left running (restart to remove devices)");
  }
  return plan;
}

void apply_reload(Fleet& fleet, ReloadPlan& plan) {
  for (auto& [name, rules] : plan.kept) {
    auto* device = fleet.device(name);
    if (device == nullptr) continue;
    const nlohmann::json before = device->faults, after = rules;
    std::string line = "device " + in_quotes(name) + ": values back to their start";
    line += before == after ? ", faults unchanged (" + rules_text(rules.size()) + ")"
                            : ", faults replaced (" + rules_text(device->faults.size()) + " before, " +
                                  rules_text(rules.size()) + " now)";
    for (auto& unit : device->units) unit.reset_values();
    device->set_faults(std::move(rules));
    plan.lines.push_back(std::move(line));
  }
}

}  // namespace brimlet
