#pragma once

// The engine state every command shares. Created once at start-up; lives until the process ends.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/capture/recent_traffic.hpp"
#include "engine/core/async/async_mutex.hpp"
#include "engine/core/async/notify.hpp"
#include "engine/master/master_connections.hpp"
#include "engine/sim/sim_slot.hpp"
#include "engine/slave/slave_server_state.hpp"

namespace brimlet {

class ModbusClient;
namespace async {
class Parker;
}

// The client slot: at most one installed master connection. The mutex is held only to take the
// client out, install it or put it back, never during Modbus I/O.
struct ClientSlot {
  async::AsyncMutex mutex;
  std::shared_ptr<ModbusClient> client;   // guarded by mutex
  int lent = 0;                           // clients borrowed out of the slot; guarded by mutex
  std::shared_ptr<async::Parker> waiter;  // the one command waiting for a lent client; guarded by mutex
};

// How the current connection or server was set up, for a page that opens after it was: null while
// there is none.
class Description {
 public:
  void set(nlohmann::json value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  nlohmann::json get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  nlohmann::json value_;
};

// One master connection: its client slot, how it was set up, and the flags its commands watch. The
// default connection always exists; named ones come with their first connecting command and go with
// their disconnect.
struct MasterConnection {
  explicit MasterConnection(std::string connection_name) : name(std::move(connection_name)) {}

  const std::string name;
  std::shared_ptr<Description> description = std::make_shared<Description>();
  std::shared_ptr<ClientSlot> client = std::make_shared<ClientSlot>();
  // Raised by disconnect, lowered by every connecting command and by scan_bus.
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
  // Raised by disconnect and stop_scan_bus, lowered by scan_bus: what a running scan watches, so that
  // a stop with no scan running changes nothing else.
  std::shared_ptr<std::atomic<bool>> scan_stop_requested = std::make_shared<std::atomic<bool>>(false);
  // Fired by disconnect and stop_scan_bus; wakes a bus scan waiting on a probe and a connect under way.
  std::shared_ptr<async::Notify> stop_signal = std::make_shared<async::Notify>();
  // Connecting commands under way.
  std::atomic<int> connecting{0};
  // The last packets of its transports, for its Traffic view's "Export pcapng": as many as the view keeps
  // (MasterConnections shares them out).
  std::shared_ptr<RecentTraffic> traffic = std::make_shared<RecentTraffic>(kRecentPackets);
};

// The slave slot: the current slave server, its virtual port and the simulation writing into its
// store. Lock order: this mutex, then the register store's, then the simulator's.
struct SlaveSlot {
  async::AsyncMutex mutex;
  SlaveServerState state;  // guarded by mutex
  SimSlot sim;             // guarded by mutex; writes into the slave's own store
  // guarded by mutex: the simulations of the units added behind the slave's port, by unit id
  std::map<std::uint8_t, SimSlot> unit_sims;
  Description description;  // the current slave's transport and address
};

// Ends every simulation of the slave, its own and its units': they write nothing more. The units' slots
// go with them.
inline void stop_simulations(SlaveSlot& slot) {
  stop_running(slot.sim);
  for (auto& [unit, sim] : slot.unit_sims) stop_running(sim);
  slot.unit_sims.clear();
}

struct AppState {
  MasterConnections master;
  std::shared_ptr<SlaveSlot> slave = std::make_shared<SlaveSlot>();
};

}  // namespace brimlet
