#include "modbus/request_limits.hpp"

#include <type_traits>

namespace brimlet::modbus {
namespace {

std::optional<std::string> check(std::size_t address, std::size_t quantity, std::size_t most, const char* items) {
  if (quantity == 0) return std::string("Asked for no ") + items;
  if (quantity > most)
    return "Asked for " + std::to_string(quantity) + " " + items + ", at most " + std::to_string(most) +
           " in one request";
  if (address + quantity > 65536)
    return std::string("Asked for ") + items + " " + std::to_string(address) + " to " + std::to_string(address + quantity - 1) +
           ", past the last address 65535";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> request_limit_problem(const Request& request) {
  return std::visit(
      [](const auto& r) -> std::optional<std::string> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ReadBits>) {
          return check(r.address, r.quantity, kMaxReadBits, "bits");
        } else if constexpr (std::is_same_v<T, ReadRegisters>) {
          return check(r.address, r.quantity, kMaxReadRegisters, "registers");
        } else if constexpr (std::is_same_v<T, WriteMultipleCoils>) {
          return check(r.address, r.values.size(), kMaxWriteCoils, "coils");
        } else if constexpr (std::is_same_v<T, WriteMultipleRegisters>) {
          return check(r.address, r.values.size(), kMaxWriteRegisters, "registers");
        } else {
          return std::nullopt;
        }
      },
      request);
}

}  // namespace brimlet::modbus
