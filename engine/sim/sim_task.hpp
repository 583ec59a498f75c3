#pragma once

// The simulation task: ticks a Simulation on a fixed period and writes it into the register store.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "engine/sim/simulation.hpp"
#include "engine/slave/slave_state.hpp"

namespace brimlet {

// The latest values of a loaded or running simulation.
struct SimValues {
  mutable std::mutex mutex;
  std::vector<double> values;

  std::vector<double> copy() const {
    std::lock_guard lock(mutex);
    return values;
  }
};

struct RunningSimulation {
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<SimValues> values;
};

// Writes the start values once, then spawns the task: its first tick comes at once, later ones every
// `period`; ticks that fall behind fire at once until it has caught up. Once the running flag is
// false the task writes nothing more and ends at its next wake-up.
RunningSimulation start_simulation(const boost::asio::any_io_executor& executor, Simulation simulation,
                                   SharedSlaveState store, std::chrono::milliseconds period);

void stop_simulation(std::atomic<bool>& running);

}  // namespace brimlet
