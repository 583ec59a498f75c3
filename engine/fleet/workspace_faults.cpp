#include "engine/fleet/workspace_faults.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/fleet/fleet_schema.hpp"
#include "engine/slave/unit_arg.hpp"
#include "modbus/server_rtu.hpp"

namespace brimlet {

namespace mb = modbus;
using boost::asio::awaitable;

struct WorkspaceFaults::Shared {
  mutable std::mutex mutex;
  std::vector<FaultRule> rules;
  std::uint64_t generation = 0;  // changes with every set(), and differs between units
  std::chrono::steady_clock::time_point set_at = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> matched;
  FaultCounters counters;
  sim_random::Xorshift32 random{sim_random::kSeed};
};

struct WorkspaceFaults::Registry {
  std::shared_ptr<Shared> own = std::make_shared<Shared>();
  mutable std::mutex mutex;
  std::map<std::uint8_t, std::shared_ptr<Shared>> units;  // the added units' rules
  std::atomic<bool> any_units{false};
  std::atomic<std::uint64_t> generations{0};

  // The rules of requests to `unit`.
  std::shared_ptr<Shared> rules_for(std::uint8_t unit) const {
    std::lock_guard lock(mutex);
    auto it = units.find(unit);
    return it != units.end() ? it->second : own;
  }
  std::shared_ptr<Shared> rules_of(std::optional<std::uint8_t> unit) {
    if (!unit) return own;
    std::lock_guard lock(mutex);
    auto& shared = units[*unit];
    if (!shared) shared = std::make_shared<Shared>();
    any_units.store(true, std::memory_order_release);
    return shared;
  }
};

namespace {

// One connection or line: routes as the slave does, and lets the rules decide each request first.
class Session {
 public:
  Session(std::shared_ptr<const WorkspaceFaults::Registry> registry, mb::Responder inner,
          std::chrono::microseconds split_pause)
      : registry_(std::move(registry)),
        inner_(std::move(inner)),
        split_pause_(split_pause),
        service_([this](const mb::Request& request) { return serve(request); }) {}

  mb::Service* route(std::uint8_t unit) {
    target_ = inner_.services ? inner_.services(unit) : nullptr;
    pending_ = {};
    if (target_ == nullptr) return nullptr;
    unit_ = unit;
    service_.set_functions(target_->functions());
    return &service_;
  }

  mb::ReplyPlan before_reply(std::uint8_t unit, std::span<const std::uint8_t> request, std::span<std::uint8_t> frame) {
    auto plan = inner_.before_reply ? inner_.before_reply(unit, request, frame) : mb::ReplyPlan{};
    if (pending_.corrupt_crc && !frame.empty()) frame.back() ^= 0xFF;  // a CRC that cannot match
    if (pending_.split) {
      plan.split_at = frame.size() / 2;
      plan.split_pause = pending_.plan.split_pause;
    }
    if (pending_.plan.action != mb::ReplyPlan::Action::send) plan.action = pending_.plan.action;
    plan.delay += pending_.plan.delay;
    pending_ = {};
    return plan;
  }

 private:
  mb::ServiceReply serve(const mb::Request& request) {
    {
      // Without rules of added units, no lookup: the slave's own rules hold for every request.
      std::shared_ptr<WorkspaceFaults::Shared> held;
      auto* shared = registry_->own.get();
      if (registry_->any_units.load(std::memory_order_acquire)) {
        held = registry_->rules_for(unit_);
        shared = held.get();
      }
      std::lock_guard lock(shared->mutex);
      if (shared->rules.empty()) {
        pending_ = {};
      } else {
        // A close rule counts the requests of this connection to the units it applies to.
        if (seen_generation_ != shared->generation) {
          seen_generation_ = shared->generation;
          close_seen_.assign(shared->rules.size(), 0);
        }
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - shared->set_at;
        pending_ = decide(shared->rules, unit_, scope_of(request), shared->random, close_seen_, split_pause_,
                          shared->counters, RuleClock{elapsed.count(), shared->matched});
      }
    }
    if (pending_.plan.action == mb::ReplyPlan::Action::close)
      return mb::ExceptionCode::server_device_failure;  // never sent
    if (pending_.exception) return *pending_.exception;
    return (*target_)(request);
  }

  std::shared_ptr<const WorkspaceFaults::Registry> registry_;
  mb::Responder inner_;
  std::chrono::microseconds split_pause_;
  mb::Service service_;
  mb::Service* target_ = nullptr;
  std::uint8_t unit_ = 0;
  FaultDecision pending_;
  std::uint64_t seen_generation_ = ~std::uint64_t{0};
  std::vector<std::uint32_t> close_seen_;
};

// The rules are checked as a fleet device's are, for the slave's transport and unit ids: those of an
// added unit for its own rules.
FaultContext context_of(const nlohmann::json& slave, std::optional<std::uint8_t> added) {
  FaultContext context;
  const auto transport = slave.is_object() ? slave.value("transport", std::string()) : std::string();
  context.serial = transport == "rtu" || transport == "rtu_virtual";
  const auto unit = slave.is_object() ? slave.value("unitId", nlohmann::json()) : nlohmann::json();
  if (added) {
    context.units = {*added};
  } else if (unit.is_number_unsigned()) {
    context.units = {unit.get<std::uint8_t>()};
  } else {
    for (unsigned u = 1; u <= mb::kMaxRtuSlaveAddress; ++u) context.units.push_back(static_cast<std::uint8_t>(u));
  }
  return context;
}

// The unit whose own rules a command addresses: none for the slave's own store.
Result<std::optional<std::uint8_t>> rules_unit(SlaveSlot& slot, std::optional<std::uint8_t> unit) {
  const auto& state = slot.state;
  if (!state.store) return fail("Slave not running");
  if (state.is_added(unit)) return unit;
  if (unit && !state.store_for(unit)) return unit_not_served(*unit);
  return std::optional<std::uint8_t>();
}

}  // namespace

WorkspaceFaults::WorkspaceFaults() : registry_(std::make_shared<Registry>()) {}

void WorkspaceFaults::set(std::optional<std::uint8_t> unit, std::vector<FaultRule> rules) {
  auto shared = registry_->rules_of(unit);
  std::lock_guard lock(shared->mutex);
  shared->matched.assign(rules.size(), 0);
  shared->rules = std::move(rules);
  shared->generation = ++registry_->generations;
  shared->set_at = std::chrono::steady_clock::now();
  shared->counters = {};
}

void WorkspaceFaults::forget(std::uint8_t unit) {
  std::lock_guard lock(registry_->mutex);
  registry_->units.erase(unit);
}

nlohmann::json WorkspaceFaults::report(std::optional<std::uint8_t> unit) const {
  auto shared = unit ? registry_->rules_for(*unit) : registry_->own;
  if (unit && shared == registry_->own) return {{"faults", nlohmann::json::array()}, {"counters", FaultCounters{}}};
  std::lock_guard lock(shared->mutex);
  return {{"faults", shared->rules}, {"counters", shared->counters}};
}

mb::Responder WorkspaceFaults::wrap(mb::Responder inner, std::chrono::microseconds split_pause) const {
  auto session = std::make_shared<Session>(registry_, std::move(inner), split_pause);
  return {[session](std::uint8_t unit) { return session->route(unit); },
          [session](std::uint8_t unit, std::span<const std::uint8_t> request, std::span<std::uint8_t> frame) {
            return session->before_reply(unit, request, frame);
          }};
}

void register_workspace_fault_commands(CommandTable& table, EngineContext& context,
                                       std::shared_ptr<WorkspaceFaults> faults) {
  auto slot = context.state.slave;
  add_async(table, context.executor, "slave_set_faults", {{"faults"}, unit_param()},
            [slot, faults](Args args) -> awaitable<CommandResult> {
              const auto& raw = args.raw();
              if (!raw.contains("faults")) throw InvocationError("missing argument `faults`");
              const auto unit = unit_arg(args);
              std::optional<std::uint8_t> added;
              {
                auto guard = co_await slot->mutex.lock();
                auto target = rules_unit(*slot, unit);
                if (!target) co_return Failure{target.error()};
                added = *target;
              }
              auto slave = slot->description.get();
              if (!slave.is_object()) co_return fail("Slave not running");
              JsonIssues issues = validate_fault_list(raw["faults"]);
              std::vector<FaultRule> rules;
              if (issues.empty()) rules = read_fault_rules(raw["faults"], context_of(slave, added), issues);
              if (!issues.empty()) {
                std::string text;
                for (const auto& issue : issues) {
                  if (!text.empty()) text += "; ";
                  text += (JsonPath{"faults"} / issue.path).text() + ": " + issue.message;
                }
                if (issues.left_out() > 0) text += "; " + more_issues_text(issues.left_out());
                co_return fail(text);
              }
              faults->set(added, std::move(rules));
              co_return nullptr;
            });

  add_async(table, context.executor, "slave_faults", {unit_param()},
            [slot, faults](Args args) -> awaitable<CommandResult> {
              const auto unit = unit_arg(args);
              if (!unit) co_return faults->report();
              auto guard = co_await slot->mutex.lock();
              auto target = rules_unit(*slot, unit);
              if (!target) co_return Failure{target.error()};
              co_return faults->report(*target);
            });
}

}  // namespace brimlet
