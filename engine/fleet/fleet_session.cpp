#include "engine/fleet/fleet_session.hpp"

#include "engine/core/clock.hpp"
#include "engine/device/device_service.hpp"

namespace brimlet {

namespace mb = modbus;

namespace {

// Keeps a request's record in its device's ring, counts it and writes it to the request log.
void keep(FleetUnit& unit, const SlaveLogEntry& entry) {
  unit.function_counts.count(entry.function_code, entry.outcome);
  auto& device = unit.device();
  device.requests.add(entry);
  if (device.log != nullptr) device.log->add(entry, device.spec->name, holding_end(unit.tables()));
}

}  // namespace

mb::Responder FleetSession::responder(const FleetEndpoint& endpoint) {
  auto session = std::make_shared<FleetSession>(endpoint);
  return {[session](std::uint8_t unit) { return session->route(unit); },
          [session](std::uint8_t, std::span<const std::uint8_t>, std::span<std::uint8_t> frame) {
            return session->before_reply(frame);
          }};
}

FleetSession::FleetSession(const FleetEndpoint& endpoint)
    : endpoint_(endpoint), service_([this](const mb::Request& request) { return serve(request); }) {}

mb::Service* FleetSession::route(std::uint8_t unit) {
  if (endpoint_.loop != nullptr) {
    const auto now = std::chrono::steady_clock::now();
    endpoint_.loop->note_request(this, now - last_request_ < 2 * endpoint_.loop->gather());
    last_request_ = now;
  }
  current_ = endpoint_.find(unit);
  pending_ = {};
  if (current_ == nullptr) return nullptr;
  service_.set_functions(current_->functions());
  return &service_;
}

std::span<std::uint32_t> FleetSession::close_counts(const FleetDevice& device) {
  for (auto& c : close_) {
    if (c.device != &device) continue;
    if (c.generation != device.fault_generation) c = {&device, device.fault_generation, {}};
    c.seen.resize(device.faults.size());
    return c.seen;
  }
  close_.push_back({&device, device.fault_generation, std::vector<std::uint32_t>(device.faults.size())});
  return close_.back().seen;
}

mb::ServiceReply FleetSession::serve(const mb::Request& request) {
  using Action = mb::ReplyPlan::Action;
  auto& unit = *current_;
  auto& device = unit.device();
  const auto timestamp = unix_millis();
  if (device.stopped) {
    // A device that is off: the request is never carried out, and never answered.
    pending_ = {};
    pending_.plan.action = Action::drop;
    SlaveLogEntry entry;
    fill_record(entry, unit.tables(), device::outline(request), timestamp, unit.id());
    entry.outcome = RequestOutcome::dropped;
    keep(unit, entry);
    return mb::ExceptionCode::server_device_failure;
  }
  if (!device.faults.empty()) {
    pending_ = decide(device.faults, unit.id(), scope_of(request), unit.fault_random, close_counts(device),
                      device.split_pause, unit.rule_counters(), device.rule_clock());
  }

  // The request is carried out unless the connection closes on it, a fault answers in its place, or its
  // function is not served (answered with exception 1 by the server, whatever this returns).
  SlaveLogEntry entry;
  const auto function = mb::function_of(request);
  const bool closing = pending_.plan.action == Action::close;
  mb::ServiceReply reply = mb::ExceptionCode::illegal_function;
  if (!unit.functions().has(function)) {
    fill_refused(entry, timestamp, unit.id(), function);
  } else if (closing || pending_.exception) {
    auto outcome = device::outline(request);
    if (pending_.exception) {
      outcome.exception = static_cast<std::uint8_t>(*pending_.exception);
      reply = *pending_.exception;
    }
    fill_record(entry, unit.tables(), outcome, timestamp, unit.id());
  } else {
    device::Outcome outcome;
    reply = unit.serve(request, outcome);
    fill_record(entry, unit.tables(), outcome, timestamp, unit.id());
  }

  // The fault that shaped the answer most, by its name; a delay shows in delay_us besides.
  auto fault = [&entry](FaultKind kind) {
    if (entry.fault == nullptr) entry.fault = to_name(kind).data();
  };
  if (closing) {
    entry.outcome = RequestOutcome::closed;
    fault(FaultKind::close);
    reply = mb::ExceptionCode::server_device_failure;  // never sent
  }
  if (pending_.exception) fault(FaultKind::exception);
  if (pending_.plan.action == Action::drop) {
    entry.outcome = RequestOutcome::dropped;
    fault(FaultKind::drop);
  }
  if (pending_.corrupt_crc) fault(FaultKind::crc);
  if (pending_.split) fault(FaultKind::split);
  if (pending_.plan.delay.count() > 0) {
    entry.delay_us = static_cast<std::uint32_t>(pending_.plan.delay.count());
    fault(FaultKind::delay);
  }
  keep(unit, entry);
  return reply;
}

mb::ReplyPlan FleetSession::before_reply(std::span<std::uint8_t> frame) {
  auto plan = pending_.plan;
  if (pending_.corrupt_crc && !frame.empty()) frame.back() ^= 0xFF;  // the CRC's high byte: a CRC that cannot match
  if (pending_.split) plan.split_at = frame.size() / 2;
  pending_ = {};
  return plan;
}

}  // namespace brimlet
