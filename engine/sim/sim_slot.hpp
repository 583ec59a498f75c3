#pragma once

// The simulator's members of the slave slot: the simulation that writes into the slave's store.

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/sim/profile.hpp"
#include "engine/sim/sim_task.hpp"
#include "engine/sim/simulation.hpp"

namespace brimlet {

// The loaded profile and the lock flags a running simulation shares with it.
struct SimProfileSlot {
  std::mutex mutex;
  SimDeviceProfile profile;
  std::shared_ptr<SharedLocks> locks;
};

struct SimSlot {
  std::shared_ptr<std::atomic<bool>> running;  // flag of the current simulation task
  std::shared_ptr<SimValues> values;           // latest values of the loaded or running simulation
  std::shared_ptr<SimProfileSlot> profile;     // target of sim_lock_register
  std::string profile_id;                      // of the running simulation
  std::uint64_t tick_ms = 0;                   // its tick period
};

// Ends the running simulation, if any: it writes nothing more.
inline void stop_running(SimSlot& sim) {
  if (sim.running) stop_simulation(*sim.running);
  sim.running.reset();
}

}  // namespace brimlet
