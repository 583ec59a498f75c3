#include "engine/slave/slave_service.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "engine/core/clock.hpp"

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

  if (const auto* read = std::get_if<mb::ReadRegisters>(&request);
      read && read->function == mb::FunctionCode::read_holding_registers) {
    const std::uint32_t a = read->address;
    // The layer has capped the quantity at what one response can carry.
    const std::uint32_t end = a + read->quantity;
    return state_->with_registers([&](std::span<std::uint16_t> regs) -> mb::ServiceReply {
      const std::uint32_t n = static_cast<std::uint32_t>(regs.size());
      // Application protocol 6.3: a range that passes the served registers is an illegal data address,
      // never a shorter answer (which masters take for garbage).
      if (end > n) {
        log(timestamp, 3, read->address, read->quantity,
            [&] { return format("Read rejected: %u..%u out of range (max %u)", a, end, n); });
        return mb::ExceptionCode::illegal_data_address;
      }
      mb::ReadRegistersResponse response{mb::FunctionCode::read_holding_registers, {}};
      for (std::uint32_t i = a; i < end; ++i) response.values.push_back(regs[i]);
      log(timestamp, 3, read->address, read->quantity,
          [&] { return format("Read holding regs %u..%u (%u words)", a, end, end - a); });
      return mb::Response(std::move(response));
    });
  }

  if (const auto* write = std::get_if<mb::WriteSingleRegister>(&request)) {
    return state_->with_registers([&](std::span<std::uint16_t> regs) -> mb::ServiceReply {
      const std::uint32_t a = write->address;
      if (a >= regs.size()) {
        log(timestamp, 6, write->address, 1, [&] { return format("Write rejected: addr %u out of range", a); });
        return mb::ExceptionCode::illegal_data_address;
      }
      regs[a] = write->value;
      log(timestamp, 6, write->address, 1,
          [&] { return format("Write single reg %u = %u", a, unsigned{write->value}); });
      return mb::Response(mb::WriteSingleRegisterResponse{write->address, write->value});
    });
  }

  if (const auto* write = std::get_if<mb::WriteMultipleRegisters>(&request)) {
    return state_->with_registers([&](std::span<std::uint16_t> regs) -> mb::ServiceReply {
      const std::uint32_t a = write->address;
      const std::uint32_t k = static_cast<std::uint32_t>(write->values.size());
      const std::uint32_t n = static_cast<std::uint32_t>(regs.size());
      const auto quantity = static_cast<std::uint16_t>(k);
      if (a + k > n) {
        log(timestamp, 16, write->address, quantity,
            [&] { return format("Write rejected: %u..%u out of range (max %u)", a, a + k, n); });
        return mb::ExceptionCode::illegal_data_address;
      }
      std::copy(write->values.begin(), write->values.end(), regs.begin() + a);
      log(timestamp, 16, write->address, quantity, [&] { return format("Write %u regs at %u..%u", k, a, a + k); });
      return mb::Response(
          mb::WriteMultipleResponse{mb::FunctionCode::write_multiple_registers, write->address, quantity});
    });
  }

  return mb::ExceptionCode::illegal_function;
}

}  // namespace brimlet
