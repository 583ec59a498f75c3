#include "engine/slave/slave_service.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "engine/core/clock.hpp"
#include "engine/device/device_service.hpp"

namespace brimlet {

namespace mb = modbus;

namespace {

// `pattern` with each "%u" replaced by the next number, in decimal. A line is made for every request
// while an interface listens: snprintf took a fifth of the engine's instructions per request then.
template <class... Numbers>
std::string format(std::string_view pattern, Numbers... numbers) {
  const std::array<std::uint32_t, sizeof...(Numbers)> values{static_cast<std::uint32_t>(numbers)...};
  // Every pattern here fits with room for its numbers; the text is made once, in one allocation.
  std::array<char, 128> buf;
  char* out = buf.data();
  std::size_t next = 0;
  for (std::size_t at = 0;;) {
    std::size_t mark = pattern.find("%u", at);
    if (next == values.size()) mark = std::string_view::npos;
    const std::size_t literal = (mark == std::string_view::npos ? pattern.size() : mark) - at;
    if (literal + 10 > static_cast<std::size_t>(buf.data() + buf.size() - out)) break;
    out = std::copy_n(pattern.data() + at, literal, out);
    if (mark == std::string_view::npos) break;
    out = std::to_chars(out, out + 10, values[next++]).ptr;
    at = mark + 2;
  }
  return std::string(buf.data(), out);
}

}  // namespace

SlaveService::SlaveService(SharedSlaveState state, SlaveLogQueue::Sender log_tx, std::function<bool()> wanted)
    : state_(std::move(state)), log_tx_(std::move(log_tx)), wanted_(std::move(wanted)) {}

template <class Message>
void SlaveService::log(std::uint64_t timestamp, std::uint8_t function_code, std::uint16_t address,
                       std::uint16_t quantity, const Message& message) const {
  if (wanted_ && !wanted_()) return;
  log_tx_.push({timestamp, function_code, address, quantity, message()});
}

mb::ServiceReply SlaveService::call(const mb::Request& request) const {
  const auto timestamp = unix_millis();
  if (const auto function = mb::function_of(request); !functions().has(function)) {
    log(timestamp, function, 0, 0, [&] { return format("Refused: function %u not served", function); });
    return mb::ExceptionCode::illegal_function;
  }
  return state_->with_device([&](device::Device& device) {
    device::Outcome o;
    auto reply = device::serve(device, request, o);
    const std::uint32_t a = o.address, q = o.quantity, end = a + q;
    const auto n = static_cast<std::uint32_t>(device.holding.blocks().empty() ? 0 : device.holding.blocks()[0].values.size());
    log(timestamp, o.function, o.address, o.quantity, [&] {
      switch (o.function) {
        case 3:
          // Application protocol 6.3: a range that passes the served registers is an illegal data address,
          // never a shorter answer (which masters take for garbage).
          return o.exception ? format("Read rejected: %u..%u out of range (max %u)", a, end, n)
                             : format("Read holding regs %u..%u (%u words)", a, end, q);
        case 6:
          return o.exception ? format("Write rejected: addr %u out of range", a)
                             : format("Write single reg %u = %u", a, unsigned{std::get<mb::WriteSingleRegister>(request).value});
        default:
          return o.exception ? format("Write rejected: %u..%u out of range (max %u)", a, end, n)
                             : format("Write %u regs at %u..%u", q, a, end);
      }
    });
    return reply;
  });
}

}  // namespace brimlet
