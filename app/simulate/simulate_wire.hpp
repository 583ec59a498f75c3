#pragma once

// The wire of `brimlet simulate --listen`: the engine and the interface server as `brimlet --headless`
// runs them, with the fleet's commands added to the engine's.
//
// Thread safety: start() and stop() from one thread, not from the engine's threads.

#include <memory>
#include <string>

#include "app/listen_address.hpp"
#include "engine/core/result.hpp"
#include "engine/fleet/fleet.hpp"

namespace brimlet {

class SimulateWire {
 public:
  SimulateWire();
  ~SimulateWire();
  SimulateWire(const SimulateWire&) = delete;
  SimulateWire& operator=(const SimulateWire&) = delete;

  // Starts the engine's threads and listens; `fleet` must outlive stop(). Returns the bound address.
  Result<ListenAddress> start(Fleet& fleet, const ListenAddress& where, const std::string& token);

  // Closes the engine's connections and servers and the interface connections; waits for the threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brimlet
