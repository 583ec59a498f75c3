#include "engine/fleet/workspace_faults.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/fleet/fleet_schema.hpp"
#include "modbus/server_rtu.hpp"

namespace brimlet {

namespace mb = modbus;
using boost::asio::awaitable;

struct WorkspaceFaults::Shared {
  mutable std::mutex mutex;
  std::vector<FaultRule> rules;
  std::uint64_t generation = 0;  // changes with every set()
  std::chrono::steady_clock::time_point set_at = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> matched;
  FaultCounters counters;
  sim_random::Xorshift32 random{sim_random::kSeed};
};

namespace {

// One connection or line: routes as the slave does, and lets the rules decide each request first.
class Session {
 public:
  Session(std::shared_ptr<WorkspaceFaults::Shared> shared, mb::Responder inner, std::chrono::microseconds split_pause)
      : shared_(std::move(shared)),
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
      std::lock_guard lock(shared_->mutex);
      if (shared_->rules.empty()) {
        pending_ = {};
      } else {
        if (seen_generation_ != shared_->generation) {
          seen_generation_ = shared_->generation;
          close_seen_.assign(shared_->rules.size(), 0);
        }
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - shared_->set_at;
        pending_ = decide(shared_->rules, unit_, scope_of(request), shared_->random, close_seen_, split_pause_,
                          shared_->counters, RuleClock{elapsed.count(), shared_->matched});
      }
    }
    if (pending_.plan.action == mb::ReplyPlan::Action::close)
      return mb::ExceptionCode::server_device_failure;  // never sent
    if (pending_.exception) return *pending_.exception;
    return (*target_)(request);
  }

  std::shared_ptr<WorkspaceFaults::Shared> shared_;
  mb::Responder inner_;
  std::chrono::microseconds split_pause_;
  mb::Service service_;
  mb::Service* target_ = nullptr;
  std::uint8_t unit_ = 0;
  FaultDecision pending_;
  std::uint64_t seen_generation_ = ~std::uint64_t{0};
  std::vector<std::uint32_t> close_seen_;
};

// The rules are checked as a fleet device's are, for the slave's transport and unit ids.
FaultContext context_of(const nlohmann::json& slave) {
  FaultContext context;
  const auto transport = slave.is_object() ? slave.value("transport", std::string()) : std::string();
  context.serial = transport == "rtu" || transport == "rtu_virtual";
  const auto unit = slave.is_object() ? slave.value("unitId", nlohmann::json()) : nlohmann::json();
  if (unit.is_number_unsigned()) {
    context.units = {unit.get<std::uint8_t>()};
  } else {
    for (unsigned u = 1; u <= mb::kMaxRtuSlaveAddress; ++u) context.units.push_back(static_cast<std::uint8_t>(u));
  }
  return context;
}

}  // namespace

WorkspaceFaults::WorkspaceFaults() : shared_(std::make_shared<Shared>()) {}

void WorkspaceFaults::set(std::vector<FaultRule> rules) {
  std::lock_guard lock(shared_->mutex);
  shared_->matched.assign(rules.size(), 0);
  shared_->rules = std::move(rules);
  ++shared_->generation;
  shared_->set_at = std::chrono::steady_clock::now();
  shared_->counters = {};
}

nlohmann::json WorkspaceFaults::report() const {
  std::lock_guard lock(shared_->mutex);
  return {{"faults", shared_->rules}, {"counters", shared_->counters}};
}

mb::Responder WorkspaceFaults::wrap(mb::Responder inner, std::chrono::microseconds split_pause) const {
  auto session = std::make_shared<Session>(shared_, std::move(inner), split_pause);
  return {[session](std::uint8_t unit) { return session->route(unit); },
          [session](std::uint8_t unit, std::span<const std::uint8_t> request, std::span<std::uint8_t> frame) {
            return session->before_reply(unit, request, frame);
          }};
}

void register_workspace_fault_commands(CommandTable& table, EngineContext& context,
                                       std::shared_ptr<WorkspaceFaults> faults) {
  auto slot = context.state.slave;
  add_async(table, context.executor, "slave_set_faults", {{"faults"}}, [slot, faults](Args args) -> awaitable<CommandResult> {
    const auto& raw = args.raw();
    if (!raw.contains("faults")) throw InvocationError("missing argument `faults`");
    auto slave = slot->description.get();
    if (!slave.is_object()) co_return fail("Slave not running");
    JsonIssues issues = validate_fault_list(raw["faults"]);
    std::vector<FaultRule> rules;
    if (issues.empty()) rules = read_fault_rules(raw["faults"], context_of(slave), issues);
    if (!issues.empty()) {
      std::string text;
      for (const auto& issue : issues) {
        if (!text.empty()) text += "; ";
        text += (JsonPath{"faults"} / issue.path).text() + ": " + issue.message;
      }
      if (issues.left_out() > 0) text += "; " + more_issues_text(issues.left_out());
      co_return fail(text);
    }
    faults->set(std::move(rules));
    co_return nullptr;
  });

  add_async(table, context.executor, "slave_faults", Params{},
            [faults](Args) -> awaitable<CommandResult> { co_return faults->report(); });
}

}  // namespace brimlet
