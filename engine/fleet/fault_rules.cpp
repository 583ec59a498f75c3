#include "engine/fleet/fault_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "modbus/rtu_frame.hpp"

namespace brimlet {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, kFaultKinds> kKindNames = {"exception", "delay", "drop",
                                                                  "close",     "crc",   "split"};

// The fields each kind takes besides "kind" and the filters.
const std::array<std::vector<std::string_view>, kFaultKinds> kKindFields = {{
    {"rate", "code"},
    {"rate", "ms", "jitterMs"},
    {"rate"},
    {"after"},
    {"rate"},
    {"rate", "pauseMs"},
}};
constexpr std::array<std::string_view, 8> kCommonFields = {"kind",  "functions", "registers", "units",
                                                           "from",  "for",       "every",     "afterRequests"};

FaultKind kind_named(const std::string& name) {
  auto it = std::find(kKindNames.begin(), kKindNames.end(), name);
  return static_cast<FaultKind>(it - kKindNames.begin());
}

std::string milliseconds_text(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f ms", ms);
  return buf;
}

std::string join(const std::vector<std::uint8_t>& units) {
  std::string out;
  for (auto u : units) out += (out.empty() ? "" : ", ") + std::to_string(u);
  return out;
}

bool hit(double rate, sim_random::Xorshift32& random) {
  if (rate >= 1.0) return true;
  if (rate <= 0.0) return false;
  return random.next_unit() < rate;
}

}  // namespace

std::string_view to_name(FaultKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

void to_json(json& j, const FaultRule& rule) {
  j = json::object();
  j["kind"] = to_name(rule.kind);
  switch (rule.kind) {
    case FaultKind::exception:
      j["code"] = rule.code;
      break;
    case FaultKind::delay:
      j["ms"] = rule.delay_ms;
      j["jitterMs"] = rule.jitter_ms;
      break;
    case FaultKind::close:
      j["after"] = rule.after;
      break;
    case FaultKind::split:
      if (rule.pause_ms) j["pauseMs"] = *rule.pause_ms;
      break;
    case FaultKind::drop:
    case FaultKind::crc:
      break;
  }
  if (rule.kind != FaultKind::close) j["rate"] = rule.rate;
  if (!rule.functions.empty()) j["functions"] = rule.functions;
  if (rule.registers) j["registers"] = {{"start", rule.registers->start}, {"count", rule.registers->count}};
  if (!rule.units.empty()) j["units"] = rule.units;
  if (rule.from_ms > 0) j["from"] = rule.from_ms;
  if (rule.for_ms) j["for"] = *rule.for_ms;
  if (rule.every_ms) j["every"] = *rule.every_ms;
  if (rule.after_requests > 0) j["afterRequests"] = rule.after_requests;
}

bool in_force(const FaultRule& rule, double elapsed_ms) {
  if (elapsed_ms < rule.from_ms) return false;
  double t = elapsed_ms - rule.from_ms;
  if (rule.every_ms && *rule.every_ms > 0) t = std::fmod(t, *rule.every_ms);
  return !rule.for_ms || t < *rule.for_ms;
}

std::vector<FaultRule> read_fault_rules(const json& faults, const FaultContext& context,
                                        JsonIssues& issues) {
  std::vector<FaultRule> rules;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const json& j = faults[i];
    const JsonPath at = JsonPath{} / i;
    FaultRule rule;
    rule.kind = kind_named(j["kind"].get<std::string>());
    const auto kind = to_name(rule.kind);
    const auto& own = kKindFields[static_cast<std::size_t>(rule.kind)];
    for (const auto& [key, _] : j.items()) {
      bool known = std::find(own.begin(), own.end(), key) != own.end() ||
                   std::find(kCommonFields.begin(), kCommonFields.end(), key) != kCommonFields.end();
      if (known) continue;
      std::string fields;
      for (auto f : own) fields += std::string(", ") + std::string(f);
      issues.push_back({at / key, "is not a field of a \"" + std::string(kind) + "\" fault (its fields: kind" + fields +
                                      ", functions, registers, units, from, for, every, afterRequests)"});
    }
    if (context.serial && rule.kind == FaultKind::close)
      issues.push_back({at / "kind", "\"close\" faults apply to TCP devices only: a serial line has no connection"});
    if (!context.serial && (rule.kind == FaultKind::crc || rule.kind == FaultKind::split))
      issues.push_back(
          {at / "kind", "\"" + std::string(kind) + "\" faults apply to serial devices (rtu, virtual) only"});

    rule.rate = j.value("rate", 1.0);
    rule.code = static_cast<std::uint8_t>(j.value("code", 0));
    rule.delay_ms = j.value("ms", 0.0);
    rule.jitter_ms = j.value("jitterMs", 0.0);
    rule.after = j.value("after", std::uint32_t{0});
    if (j.contains("pauseMs")) {
      rule.pause_ms = j["pauseMs"].get<double>();
      auto gap = modbus::rtu_silence(context.baud);
      if (*rule.pause_ms * 1000.0 <= static_cast<double>(gap.count()))
        issues.push_back({at / "pauseMs", "must be longer than 3.5 characters, " +
                                              milliseconds_text(gap.count() / 1000.0) +
                                              (context.baud ? " at " + std::to_string(context.baud) + " baud" : "")});
    }
    rule.from_ms = j.value("from", 0.0);
    if (j.contains("for")) rule.for_ms = j["for"].get<double>();
    if (j.contains("every")) {
      rule.every_ms = j["every"].get<double>();
      if (!rule.for_ms)
        issues.push_back({at / "every", "needs \"for\": how long the rule is in force in each period"});
      else if (*rule.for_ms >= *rule.every_ms)
        issues.push_back({at / "for", "must be shorter than \"every\" (" + milliseconds_text(*rule.every_ms) +
                                          "), or the rule is never out of force"});
    }
    rule.after_requests = j.value("afterRequests", std::uint64_t{0});
    if (j.contains("functions")) rule.functions = j["functions"].get<std::vector<std::uint8_t>>();
    if (j.contains("registers")) {
      rule.registers =
          RegisterRange{j["registers"]["start"].get<std::uint32_t>(), j["registers"]["count"].get<std::uint32_t>()};
      if (rule.registers->start + rule.registers->count > 65536)
        issues.push_back({at / "registers" / "count", "reaches past register 65535"});
    }
    if (j.contains("units")) {
      rule.units = j["units"].get<std::vector<std::uint8_t>>();
      for (std::size_t k = 0; k < rule.units.size(); ++k) {
        if (std::find(context.units.begin(), context.units.end(), rule.units[k]) == context.units.end())
          issues.push_back({at / "units" / k, "unit " + std::to_string(rule.units[k]) +
                                                  " is not one of the device's units (" + join(context.units) + ")"});
      }
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

RequestScope scope_of(const modbus::Request& request) {
  namespace mb = modbus;
  RequestScope scope{mb::function_of(request)};
  auto range = [&](std::uint32_t start, std::uint32_t count) {
    scope.has_range = true;
    scope.start = start;
    scope.count = count;
  };
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, mb::ReadBits> || std::is_same_v<T, mb::ReadRegisters>) {
          range(r.address, r.quantity);
        } else if constexpr (std::is_same_v<T, mb::WriteSingleCoil> || std::is_same_v<T, mb::WriteSingleRegister>) {
          range(r.address, 1);
        } else if constexpr (std::is_same_v<T, mb::WriteMultipleCoils> ||
                             std::is_same_v<T, mb::WriteMultipleRegisters>) {
          range(r.address, static_cast<std::uint32_t>(r.values.size()));
        }
      },
      request);
  return scope;
}

bool applies(const FaultRule& rule, std::uint8_t unit, const RequestScope& scope) {
  if (!rule.units.empty() && std::find(rule.units.begin(), rule.units.end(), unit) == rule.units.end()) return false;
  if (!rule.functions.empty() &&
      std::find(rule.functions.begin(), rule.functions.end(), scope.function) == rule.functions.end())
    return false;
  if (rule.registers) {
    if (!scope.has_range) return false;
    const auto& r = *rule.registers;
    if (scope.start + scope.count <= r.start || r.start + r.count <= scope.start) return false;
  }
  return true;
}

FaultCounters& FaultCounters::operator+=(const FaultCounters& other) {
  requests += other.requests;
  for (std::size_t i = 0; i < kFaultKinds; ++i) injected[i] += other.injected[i];
  return *this;
}

void to_json(json& j, const FaultCounters& counters) {
  j = {{"requests", counters.requests}};
  for (std::size_t i = 0; i < kFaultKinds; ++i) j[std::string(kKindNames[i])] = counters.injected[i];
}

FaultDecision decide(std::span<const FaultRule> rules, std::uint8_t unit, const RequestScope& scope,
                     sim_random::Xorshift32& random, std::span<std::uint32_t> close_seen,
                     std::chrono::microseconds default_pause, FaultCounters& counters, RuleClock clock) {
  using Action = modbus::ReplyPlan::Action;
  FaultDecision decision;
  ++counters.requests;
  auto count = [&](FaultKind kind) { ++counters.injected[static_cast<std::size_t>(kind)]; };
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& rule = rules[i];
    if (!applies(rule, unit, scope)) continue;
    if (rule.after_requests > 0) {
      if (i >= clock.matched.size() || ++clock.matched[i] <= rule.after_requests) continue;
    }
    if (!in_force(rule, clock.elapsed_ms)) continue;
    switch (rule.kind) {
      case FaultKind::close:
        if (i < close_seen.size() && ++close_seen[i] > rule.after) {
          count(FaultKind::close);
          return {std::nullopt, {Action::close}, false, false};
        }
        break;
      case FaultKind::exception:
        if (!decision.exception && hit(rule.rate, random)) {
          decision.exception = static_cast<modbus::ExceptionCode>(rule.code);
          count(rule.kind);
        }
        break;
      case FaultKind::delay:
        if (hit(rule.rate, random)) {
          double ms = rule.delay_ms + (rule.jitter_ms > 0 ? rule.jitter_ms * random.next_unit() : 0.0);
          decision.plan.delay += std::chrono::microseconds(static_cast<std::int64_t>(std::llround(ms * 1000.0)));
          count(rule.kind);
        }
        break;
      case FaultKind::drop:
        if (decision.plan.action != Action::drop && hit(rule.rate, random)) {
          decision.plan.action = Action::drop;
          count(rule.kind);
        }
        break;
      case FaultKind::crc:
        if (!decision.corrupt_crc && hit(rule.rate, random)) {
          decision.corrupt_crc = true;
          count(rule.kind);
        }
        break;
      case FaultKind::split:
        if (!decision.split && hit(rule.rate, random)) {
          decision.split = true;
          decision.plan.split_pause =
              rule.pause_ms
                  ? std::chrono::microseconds(static_cast<std::int64_t>(std::llround(*rule.pause_ms * 1000.0)))
                  : default_pause;
          count(rule.kind);
        }
        break;
    }
  }
  return decision;
}

std::chrono::microseconds default_split_pause(unsigned baud) {
  return std::max<std::chrono::microseconds>(std::chrono::milliseconds(10), 4 * modbus::rtu_silence(baud));
}

}  // namespace brimlet
