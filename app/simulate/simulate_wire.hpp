#pragma once

// The wire of `brimlet simulate --listen`: the interface server as `brimlet --headless` runs it, with the
// fleet's commands and the engine's slave and simulation commands; a simulator's control port does not
// connect to devices, scan networks or open addresses.
//
// Thread safety: start() and stop() from one thread, not from the engine's threads.

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

  // Starts the engine's threads and listens; `fleet` must outlive stop(). `allowed_hosts` are further
  // names a Host header may give; `healthy` answers GET /healthz; with `metrics`, GET /metrics is served.
  // Returns the bound address.
  Result<ListenAddress> start(Fleet& fleet, const ListenAddress& where, const std::string& token,
                              std::vector<std::string> allowed_hosts, std::function<bool()> healthy,
                              bool metrics = false);

  // Closes the engine's connections and servers and the interface connections; waits for the threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brimlet
