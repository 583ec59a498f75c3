#pragma once

// A device profile: the quantities a simulated device serves, as the device templates (templates/*.json)
// describe them. Keys are camel case, as the interface writes them. The one reader of the format: the
// slave workspace, `brimlet simulate` and the master's template blocks all read templates through it.
//
// Where each quantity sits is resolved when the profile is read, defaults filled in: a quantity may
// give its table ("area"), its protocol "address", its "type", "scale" and "wordOrder"; without them a
// quantity follows the previous one of its table, the first of each table at "baseAddress", as a float32
// (a counter as a uint64) in big-endian word order. A template that gives none of these keys, and no
// "identification" or "serverId", is plain: it means what templates meant before those keys existed.
//
// A quantity may also behave as part of a device rather than as a random walk of its own: it may be a
// setpoint whose written value holds ("writable": "hold"), walk within a band around a "nominal" value,
// follow another quantity with a time constant ("follows"), or be derived from others ("derive": a sum,
// product, ratio, reactive power from apparent and active, an integral over time, ...). See DeriveOp.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json_read.hpp"
#include "engine/core/modbus_enums.hpp"
#include "engine/device/device.hpp"

namespace brimlet {

// How a derived quantity is computed from its operands x0, x1, ... (then multiplied by its factor).
enum class DeriveOp : std::uint8_t {
  sum,       // x0 + x1 + ...
  mean,      // (x0 + x1 + ...) / n
  product,   // x0 * x1 * ...
  hypot,     // sqrt(x0^2 + x1^2 + ...)
  ratio,     // x0 / x1, 0 when x1 is 0
  reactive,  // sqrt(x0^2 - x1^2), 0 when negative: reactive power from apparent x0 and active x1
  cos,       // cos(x0), x0 in degrees
  integral,  // the value grows by x0 times the seconds of each tick
};

struct Derivation {
  DeriveOp op = DeriveOp::sum;
  std::vector<std::string> of;  // operand names
  double factor = 1;
};

struct Following {
  std::string quantity;           // the quantity followed
  double time_constant_ms = 0;    // of the first-order lag; 0 takes the target at once
  double factor = 1;              // the target is the followed value times this
};

struct SimRegisterDef {
  std::string name;
  std::string unit;
  std::string description;
  double initial = 0;
  double min = 0;
  double max = 0;
  double drift = 0;
  bool is_counter = false;
  double counter_rate = 0;
  bool locked = false;

  // Behaviour beyond the random walk; see the header comment.
  bool hold = false;                 // a setpoint: only writes and commands change it
  std::optional<double> nominal;     // with `band`: a walk that stays within nominal +- band
  double band = 0;
  std::optional<Following> follows;
  std::optional<Derivation> derive;

  // Placement and encoding. In the coil and discrete-input tables a quantity is one bit ("bool") and
  // `type` is not used. place_quantities() fills in what is not given.
  device::Area area = device::Area::holding;
  std::optional<std::uint16_t> address;  // none: right after the previous quantity of its table
  std::optional<RegisterType> type;      // none: float32, or uint64 for a counter
  double scale = 1;                      // the value is stored as value / scale (rounded for integer types)
  Endianness word_order = Endianness::big;
  bool declares_map = false;  // the template gave "area", "address", "type", "scale" or "wordOrder"
};

struct SimDeviceProfile {
  std::string id;
  std::string manufacturer;
  std::string model;
  std::string description;
  std::uint16_t base_address = 0;
  std::vector<SimRegisterDef> registers;
  // Identification objects by id, as the template gives them (objects 0-2 may be missing).
  std::optional<std::map<std::uint8_t, std::string>> identification;
  // The data of the answer to Report Server ID.
  std::optional<std::vector<std::uint8_t>> server_id;

  // True when the template declares nothing beyond float32 and counter quantities in one block of
  // holding registers.
  bool plain() const;
};

constexpr bool is_bit_area(device::Area area) { return area == device::Area::coil || area == device::Area::discrete; }

constexpr RegisterType type_of(const SimRegisterDef& q) {
  return q.type.value_or(q.is_counter ? RegisterType::uint64 : RegisterType::float32);
}

// Addresses one quantity occupies: a bit in a bit table, its type's registers in a register table.
std::uint32_t registers_of(const SimRegisterDef& q);

// Where one quantity sits.
struct QuantityPlace {
  device::Area area;
  std::uint16_t address;
  std::uint32_t size;  // addresses, from `address` on
};

// Where every quantity of the profile sits, one entry per quantity. Throws json_read::ReadError naming
// the quantity when one reaches past address 65535 or shares an address with another of its table.
std::vector<QuantityPlace> place_quantities(const SimDeviceProfile& profile);

// The derived quantities in an order in which each comes after the derived quantities it reads, with
// their operands as indices. Throws json_read::ReadError for an unknown operand, a wrong operand count
// or a derivation that reads itself through others.
struct DerivedStep {
  std::size_t quantity;
  std::vector<std::size_t> operands;
};
std::vector<DerivedStep> derivation_order(const SimDeviceProfile& profile);

// The index of the quantity named `name`; throws json_read::ReadError naming `who` when there is none.
std::size_t quantity_index(const SimDeviceProfile& profile, const std::string& name, const std::string& who);

using device::area_name;

}  // namespace brimlet

template <>
struct brimlet::json_read::Reader<brimlet::SimDeviceProfile> {
  static brimlet::SimDeviceProfile read(const Json& j);
};
