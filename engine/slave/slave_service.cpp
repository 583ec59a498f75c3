#include "engine/slave/slave_service.hpp"

#include "engine/core/clock.hpp"
#include "engine/device/device_service.hpp"

namespace brimlet {

namespace mb = modbus;

SlaveService::SlaveService(SharedSlaveState state, SlaveLogQueue::Sender log_tx, std::function<bool()> wanted)
    : state_(std::move(state)), log_tx_(std::move(log_tx)), wanted_(std::move(wanted)) {}

bool SlaveService::logging() const { return !wanted_ || wanted_(); }

void SlaveService::refresh(mb::Service& serve, std::uint64_t& seen) const {
  if (const auto now = state_->generation(); now != seen) {
    seen = now;
    serve.set_functions(state_->with_device([](const device::Device& device) { return device.functions(); }));
  }
}

mb::ServiceReply SlaveService::call(const mb::Request& request, std::uint8_t unit) const {
  const auto timestamp = unix_millis();
  return state_->with_device([&](device::Device& device) -> mb::ServiceReply {
    // The server checked the function against the codes it last read; a template loaded since has the say.
    if (const auto function = mb::function_of(request); !device.functions().has(function)) {
      if (logging()) {
        SlaveLogEntry entry;
        fill_refused(entry, timestamp, unit, function);
        entry.message = request_message(entry, 0);
        log_tx_.push(std::move(entry));
      }
      return mb::ExceptionCode::illegal_function;
    }
    device::Outcome outcome;
    auto reply = device::serve(device, request, outcome);
    if (logging()) {
      SlaveLogEntry entry;
      fill_record(entry, device, outcome, timestamp, unit);
      entry.message = request_message(entry, holding_end(device));
      log_tx_.push(std::move(entry));
    }
    return reply;
  });
}

}  // namespace brimlet
