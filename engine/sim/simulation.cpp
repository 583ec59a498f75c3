#include "engine/sim/simulation.hpp"

#include "engine/sim/random.hpp"

namespace brimlet {

Simulation::Simulation(SimDeviceProfile profile) : Simulation(profile, std::make_shared<SharedLocks>(profile)) {}

Simulation::Simulation(SimDeviceProfile profile, std::shared_ptr<SharedLocks> locks, std::optional<std::uint32_t> seed)
    : profile_(std::move(profile)), model_(profile_), locks_(std::move(locks)) {
  if (seed) random_.emplace(*seed);
  values_.reserve(profile_.registers.size());
  for (const auto& q : profile_.registers) values_.push_back(q.initial);
}

void Simulation::tick_values() {
  if (random_) {
    model_.tick(values_, phase_, *random_, *locks_);
    return;
  }
  sim_random::ThreadStream random;
  model_.tick(values_, phase_, random, *locks_);
}

void Simulation::write_to_slave(SlaveState& store) const {
  store.with_device([this](device::Device& device) { model_.write(values_, device); });
}

bool Simulation::write_to_slave_while(SlaveState& store, const std::atomic<bool>& running) const {
  return store.with_device([&](device::Device& device) {
    if (!running.load()) return false;
    model_.write(values_, device);
    return true;
  });
}

}  // namespace brimlet
