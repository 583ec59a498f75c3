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
#include <optional>
#include <span>
#include <vector>

#include "engine/sim/profile.hpp"
#include "engine/sim/random.hpp"
#include "engine/sim/sim_model.hpp"
#include "engine/slave/slave_state.hpp"

namespace brimlet {

class Simulation {
 public:
  // Values start at each quantity's "initial", the phase at 0; the lock flags come from the profile.
  explicit Simulation(SimDeviceProfile profile);
  // The same, sharing `locks` (which must have one flag per quantity) with whoever sets them. With a
  // `seed`, the run draws from a generator of its own, so that its values depend on the seed alone.
  Simulation(SimDeviceProfile profile, std::shared_ptr<SharedLocks> locks,
             std::optional<std::uint32_t> seed = std::nullopt);

  const SimDeviceProfile& profile() const { return profile_; }
  const std::vector<double>& values() const { return values_; }
  float phase() const { return phase_; }
  const std::shared_ptr<SharedLocks>& locks() const { return locks_; }

  // One tick of `seconds`: the phase moves, then every unlocked quantity. Allocates nothing.
  void tick_values(double seconds = 1.0);

  // Writes every quantity's value into the store under one hold of its mutex; addresses the store
  // does not serve are skipped.
  void write_to_slave(SlaveState& store) const;
  // One step of a run under one hold of the store's mutex, while `running` is still true (once a
  // command has stopped the run and then written the store itself, no late tick of this run overwrites
  // it): what masters wrote since the last write is taken over, then one tick of `seconds`, then the
  // write. False when the run was stopped.
  bool step(SlaveState& store, const std::atomic<bool>& running, double seconds);

 private:

  SimDeviceProfile profile_;
  SimModel model_;
  std::vector<double> values_;
  std::shared_ptr<SharedLocks> locks_;
  std::optional<sim_random::Xorshift32> random_;  // none: this thread's generator
  float phase_ = 0.0f;
};

}  // namespace brimlet
