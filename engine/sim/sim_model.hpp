#pragma once

// What a tick and a register write need of a profile, packed: the profile's own records carry three
// texts each, and walking them every tick costs a large profile most of its time in cache misses.
// Immutable once built, so any number of simulations of one template can share one model; each keeps
// only its values, its phase, its lock flags and, for a fleet's devices, its own generator.
//
// Thread safety: SimModel is immutable; SharedLocks may be read and set from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/sim/profile.hpp"
#include "engine/sim/random.hpp"

namespace brimlet {

// The "locked" flag of every quantity, shared between a running simulation and whoever sets them.
class SharedLocks {
 public:
  explicit SharedLocks(const SimDeviceProfile& profile);
  explicit SharedLocks(std::size_t size);
  std::size_t size() const { return size_; }
  bool locked(std::size_t i) const { return flags_[i].load(std::memory_order_relaxed); }
  void set(std::size_t i, bool on) { flags_[i].store(on, std::memory_order_relaxed); }

 private:
  std::size_t size_;
  std::unique_ptr<std::atomic<bool>[]> flags_;
};

class SimModel {
 public:
  explicit SimModel(const SimDeviceProfile& profile);

  std::size_t quantity_count() const { return steps_.size(); }
  std::uint16_t base_address() const { return base_address_; }
  // The registers the quantities occupy, from the base address on.
  std::uint32_t register_count() const { return register_count_; }

  // One tick: `phase` moves, then every unlocked value, drawing from `random`. Allocates nothing.
  void tick(std::span<double> values, float& phase, sim_random::Xorshift32& random, const SharedLocks& locks) const;

  // Writes the registers of every value into `regs`, the first quantity's first word at index `first`;
  // words past the end of `regs` are skipped.
  void write(std::span<const double> values, std::span<std::uint16_t> regs, std::uint64_t first) const;

 private:
  enum class Load : std::uint8_t { none, proportional, voltage };

  struct Step {
    double min, max, drift, counter_rate;
    float abs_initial;  // |initial| in single precision, the scale of a proportional load term
    Load load;          // from the unit
    bool is_counter;
  };

  std::vector<Step> steps_;
  std::uint16_t base_address_ = 0;
  std::uint32_t register_count_ = 0;
};

}  // namespace brimlet
