#include "engine/fleet/fleet_metrics.hpp"

#include <string_view>

namespace brimlet {

namespace {

// A label value: backslash, double quote and line feed escaped.
void label(std::string& out, std::string_view value) {
  for (char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

void head(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// `name{device="...",unit="N"` (the caller closes the braces).
void series(std::string& out, const char* name, std::string_view device, int unit = -1) {
  out += name;
  out += "{device=\"";
  label(out, device);
  out += '"';
  if (unit >= 0) out += ",unit=\"" + std::to_string(unit) + '"';
}

}  // namespace

std::string prometheus_text(const Fleet& fleet) {
  std::string out;
  const auto& devices = fleet.devices();
  head(out, "brimlet_requests_total", "counter",
       "Requests received, by device, unit id, function code and outcome (ok, exception, dropped, closed).");
  for (const auto& device : devices)
    for (const auto& unit : device->units)
      for (const auto& row : unit.function_counts.rows)
        for (std::size_t k = 0; k < kRequestOutcomes; ++k) {
          series(out, "brimlet_requests_total", device->spec->name, unit.id());
          out += ",function=\"" + std::to_string(row.function) + "\",outcome=\"";
          out += to_name(static_cast<RequestOutcome>(k));
          out += "\"} " + std::to_string(row.outcomes[k]) + '\n';
        }
  head(out, "brimlet_faults_injected_total", "counter", "Faults injected, by device, unit id and kind.");
  for (const auto& device : devices)
    for (const auto& unit : device->units) {
      const auto counters = unit.counters();
      for (std::size_t k = 0; k < kFaultKinds; ++k) {
        series(out, "brimlet_faults_injected_total", device->spec->name, unit.id());
        out += ",kind=\"";
        out += to_name(static_cast<FaultKind>(k));
        out += "\"} " + std::to_string(counters.injected[k]) + '\n';
      }
    }
  head(out, "brimlet_ticks_total", "counter", "Simulation ticks, by device.");
  for (const auto& device : devices) {
    series(out, "brimlet_ticks_total", device->spec->name);
    out += "} " + std::to_string(device->ticks) + '\n';
  }
  return out;
}

}  // namespace brimlet
