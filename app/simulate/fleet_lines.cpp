#include "app/simulate/fleet_lines.hpp"

#include <nlohmann/json.hpp>

namespace brimlet {

namespace {

using nlohmann::json;

std::string units_text(const std::vector<std::uint8_t>& units) {
  std::string out;
  for (auto u : units) out += (out.empty() ? "" : ",") + std::to_string(u);
  return out;
}

}  // namespace

std::string ready_line(const ReadyDevice& device, bool json_lines) {
  if (json_lines) {
    json line = {{"event", "ready"}};
    line.update(json(device));
    return line.dump();
  }
  return "Ready: " + device.name + " (" + device.template_id + ") on " + device.transport + " " + device.address +
         (device.units.size() == 1 ? ", unit " : ", units ") + units_text(device.units);
}

std::string fleet_ready_line(const Fleet& fleet, bool json_lines) {
  std::size_t units = 0;
  for (const auto& d : fleet.ready()) units += d.units.size();
  const auto devices = fleet.ready().size();
  if (json_lines)
    return json{{"event", "fleet-ready"}, {"devices", devices}, {"units", units}, {"seed", fleet.seed()}}.dump();
  return "Fleet ready: " + std::to_string(devices) + (devices == 1 ? " device, " : " devices, ") +
         std::to_string(units) + (units == 1 ? " unit" : " units") + ", seed " + std::to_string(fleet.seed()) +
         " (--seed " + std::to_string(fleet.seed()) + " repeats these values)";
}

std::string listening_line(const std::string& url, const std::string& token, bool json_lines) {
  if (json_lines) return json{{"event", "listening"}, {"url", url}, {"token", token}}.dump();
  return "Brimlet UI: " + url;
}

std::string status_line(const json& device, const char* event, bool json_lines) {
  if (json_lines) {
    return json{{"event", event},
                {"name", device["name"]},
                {"ticks", device["ticks"]},
                {"counters", device["counters"]},
                {"unitCounters", device["unitCounters"]}}
        .dump();
  }
  const json& counters = device["counters"];
  std::string out = "Status: " + device["name"].get<std::string>() + ": " + counters["requests"].dump() + " requests";
  for (std::size_t k = 0; k < kFaultKinds; ++k) {
    auto kind = std::string(to_name(static_cast<FaultKind>(k)));
    out += ", " + counters[kind].dump() + " " + kind;
  }
  return out;
}

}  // namespace brimlet
