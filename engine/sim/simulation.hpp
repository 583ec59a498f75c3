#pragma once

// One simulation run: a profile's quantities moving by a random step plus a common slow "load"
// wave, written into the slave's register store after every tick.
//
// Thread safety: a Simulation belongs to one task. Its lock flags are shared with the commands that
// set them, and are read with atomic loads.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/sim/profile.hpp"
#include "engine/slave/slave_state.hpp"

namespace brimlet {

// The "locked" flag of every quantity, shared between a running simulation and the lock command.
class SharedLocks {
 public:
  explicit SharedLocks(const SimDeviceProfile& profile);
  std::size_t size() const { return size_; }
  bool locked(std::size_t i) const { return flags_[i].load(std::memory_order_relaxed); }
  void set(std::size_t i, bool on) { flags_[i].store(on, std::memory_order_relaxed); }

 private:
  std::size_t size_;
  std::unique_ptr<std::atomic<bool>[]> flags_;
};

class Simulation {
 public:
  // Values start at each quantity's "initial", the phase at 0; the lock flags come from the profile.
  explicit Simulation(SimDeviceProfile profile);
  // The same, sharing `locks` (which must have one flag per quantity) with whoever sets them.
  Simulation(SimDeviceProfile profile, std::shared_ptr<SharedLocks> locks);

  const SimDeviceProfile& profile() const { return profile_; }
  const std::vector<double>& values() const { return values_; }
  float phase() const { return phase_; }
  const std::shared_ptr<SharedLocks>& locks() const { return locks_; }

  // One tick: the phase moves, then every unlocked quantity. Allocates nothing.
  void tick_values();

  // Writes every quantity's registers into the store under one hold of its mutex; words past the
  // end of the store are skipped.
  void write_to_slave(SlaveState& store) const;
  // The same, but only while `running` is still true, tested under the store's mutex: once a command
  // has stopped the run and then written the store itself, no late tick of this run overwrites it.
  // False when the run was stopped.
  bool write_to_slave_while(SlaveState& store, const std::atomic<bool>& running) const;

 private:
  enum class Load : std::uint8_t { none, proportional, voltage };

  // What a tick and a write need of one quantity, packed: the profile's own records carry three
  // texts each, and walking them every tick costs a large profile most of its time in cache misses.
  struct Step {
    double min, max, drift, counter_rate;
    float abs_initial;  // |initial| in single precision, the scale of a proportional load term
    Load load;          // from the unit
    bool is_counter;
  };

  void write_registers(std::span<std::uint16_t> regs) const;

  SimDeviceProfile profile_;
  std::vector<double> values_;
  std::vector<Step> steps_;
  std::shared_ptr<SharedLocks> locks_;
  float phase_ = 0.0f;
};

// Register encodings of one quantity (first word at the lowest address). A value beyond the single
// range is written as the largest single of its sign.
std::array<std::uint16_t, 2> encode_float_value(double value);
std::array<std::uint16_t, 4> encode_counter_value(double value);

}  // namespace brimlet
