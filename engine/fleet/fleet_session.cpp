#include "engine/fleet/fleet_session.hpp"

namespace brimlet {

namespace mb = modbus;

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
  auto& unit = *current_;
  auto& device = unit.device();
  if (!device.faults.empty()) {
    pending_ = decide(device.faults, unit.id(), scope_of(request), unit.fault_random, close_counts(device),
                      device.split_pause, unit.counters);
    // Closing: the request is never carried out, and its answer never sent.
    if (pending_.plan.action == mb::ReplyPlan::Action::close) return mb::ExceptionCode::server_device_failure;
    if (pending_.exception) return *pending_.exception;
  } else {
    ++unit.counters.requests;
  }
  return unit.serve(request);
}

mb::ReplyPlan FleetSession::before_reply(std::span<std::uint8_t> frame) {
  auto plan = pending_.plan;
  if (pending_.corrupt_crc && !frame.empty()) frame.back() ^= 0xFF;  // the CRC's high byte: a CRC that cannot match
  if (pending_.split) plan.split_at = frame.size() / 2;
  pending_ = {};
  return plan;
}

}  // namespace brimlet
