#pragma once

// What a tick and a register write need of a profile, packed: the profile's own records carry three
// texts each, and walking them every tick costs a large profile most of its time in cache misses.
// Immutable once built, so any number of simulations of one template can share one model; each keeps
// only its values, its phase, its lock flags and, for a fleet's devices, its own generator and tables.
//
// Thread safety: SimModel is immutable; SharedLocks may be read and set from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/device/device.hpp"
#include "engine/sim/profile.hpp"
#include "engine/sim/random.hpp"

namespace brimlet {

// The "locked" flag of every quantity, shared between a running simulation and whoever sets them.
class SharedLocks {
 public:
  // No flags: nothing is locked, and nothing can be set.
  SharedLocks() = default;
  explicit SharedLocks(const SimDeviceProfile& profile);
  explicit SharedLocks(std::size_t size);
  std::size_t size() const { return size_; }
  bool locked(std::size_t i) const { return i < size_ && flags_[i].load(std::memory_order_relaxed); }
  void set(std::size_t i, bool on) { flags_[i].store(on, std::memory_order_relaxed); }

 private:
  std::size_t size_ = 0;
  std::unique_ptr<std::atomic<bool>[]> flags_;
};

class SimModel {
 public:
  explicit SimModel(const SimDeviceProfile& profile);

  std::size_t quantity_count() const { return steps_.size(); }

  // The device the template describes: its quantities' addresses in its tables, the functions it
  // answers, its identification and server id. A plain template's device answers functions 3, 6 and 16
  // only; any other template's answers them all (17 only with a server id).
  const std::shared_ptr<const device::DeviceShape>& shape() const { return shape_; }

  // One tick of `seconds` (what integrals and time constants count in): `phase` moves, then every
  // unlocked value, drawing from `random`, then the derived quantities. Allocates nothing.
  void tick(std::span<double> values, float& phase, sim_random::Xorshift32& random, const SharedLocks& locks,
            double seconds = 1.0) const;

  // Takes a master's writes into the values: every quantity in the holding registers or coils the
  // device marks as written whose registers no longer hold what its value writes gets the value they
  // hold now (one register of a two-register quantity written: the value of both). Clears the marks.
  // Call it while `values` are those last written. Allocates nothing.
  void take_writes(std::span<double> values, device::Device& device) const;

  // The derived quantities computed from the others, without time passing (integrals keep their values).
  void derive(std::span<double> values, const SharedLocks& locks) const;

  // Writes every value into the device's tables at its quantity's address, encoded as its type, scale
  // and word order say; addresses the device does not serve are left out. Allocates nothing.
  void write(std::span<const double> values, device::Device& device) const;

 private:
  enum class Load : std::uint8_t { none, proportional, voltage };
  enum class Kind : std::uint8_t { walk, counter, bounded, follow, still, derived };

  struct Step {
    double min, max, drift, counter_rate;
    float abs_initial;  // |initial| in single precision, the scale of a proportional load term
    Load load;          // from the unit
    Kind kind;
    // bounded: the walk's centre and half-width and how strongly it pulls back per tick;
    // follow: the followed quantity's index (as a double), its factor and time constant in seconds.
    double a = 0, b = 0, c = 0;
  };

  struct Derived {
    std::uint32_t quantity, first, count;  // operands: operands_[first .. first + count)
    DeriveOp op;
    double factor;
  };

  void derive_all(std::span<double> values, const SharedLocks& locks, double seconds) const;
  // Once the places are known.
  std::shared_ptr<const device::DeviceShape> make_shape(const SimDeviceProfile& profile) const;

  // Where a value goes, apart from the steps: a tick reads only those.
  struct Place {
    double scale;
    std::uint16_t address;
    device::Area area;
    RegisterType type;
    Endianness order;
    bool rounds;  // an integer is the nearest to value / scale; an unscaled counter counts whole units
  };

  std::vector<Step> steps_;
  std::vector<Place> places_;
  std::vector<Derived> derived_;
  std::vector<std::uint32_t> operands_;
  std::shared_ptr<const device::DeviceShape> shape_;
};

// The words of one register quantity's value: its type's count at the front of `out`, returned.
std::size_t encode_quantity(double value, RegisterType type, double scale, Endianness order, bool rounds,
                            std::span<std::uint16_t, 4> out);

}  // namespace brimlet
