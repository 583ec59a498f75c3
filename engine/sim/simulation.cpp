#include "engine/sim/simulation.hpp"

#include "engine/sim/random.hpp"

namespace brimlet {

Simulation::Simulation(SimDeviceProfile profile) : Simulation(profile, std::make_shared<SharedLocks>(profile)) {}

Simulation::Simulation(SimDeviceProfile profile, std::shared_ptr<SharedLocks> locks, std::optional<std::uint32_t> seed)
    : profile_(std::move(profile)), model_(profile_), locks_(std::move(locks)) {
  if (seed) random_.emplace(*seed);
  values_.reserve(profile_.registers.size());
  for (const auto& q : profile_.registers) values_.push_back(q.initial);
  model_.derive(values_, *locks_);
}

void Simulation::tick_values(double seconds) {
  if (random_) {
    model_.tick(values_, phase_, *random_, *locks_, seconds);
    return;
  }
  sim_random::ThreadStream random;
  model_.tick(values_, phase_, random, *locks_, seconds);
}

void Simulation::write_to_slave(SlaveState& store) const {
  store.with_device([this](device::Device& device) {
    // Writes made before these values were there are not theirs to take.
    device.written_holding = {};
    device.written_coils = {};
    model_.write(values_, device);
  });
}

bool Simulation::step(SlaveState& store, const std::atomic<bool>& running, double seconds) {
  return store.with_device([&](device::Device& device) {
    if (!running.load()) return false;
    model_.take_writes(values_, device);
    tick_values(seconds);
    model_.write(values_, device);
    return true;
  });
}

}  // namespace brimlet
