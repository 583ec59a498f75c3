#include "engine/slave/unit_arg.hpp"

#include <string>

#include "engine/core/json_read.hpp"
#include "modbus/server_rtu.hpp"

namespace brimlet {

namespace {

std::uint8_t checked_unit(std::uint32_t unit) {
  if (unit < 1 || unit > modbus::kMaxRtuSlaveAddress)
    throw InvocationError("invalid argument `unit`: " + std::to_string(unit) + " is not a unit id (1 to 247)");
  return static_cast<std::uint8_t>(unit);
}

}  // namespace

std::optional<std::uint8_t> unit_arg(const Args& args) {
  auto unit = args.get_or<std::optional<std::uint32_t>>("unit", std::nullopt);
  if (!unit) return std::nullopt;
  return checked_unit(*unit);
}

std::uint8_t required_unit_arg(const Args& args) { return checked_unit(args.get<std::uint32_t>("unit")); }

Failure unit_not_served(std::uint8_t unit) { return fail("Unit " + std::to_string(unit) + " is not served by this slave"); }

}  // namespace brimlet
