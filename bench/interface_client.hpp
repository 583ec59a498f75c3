#pragma once

// Interfaces attached to `brimlet --headless` while a benchmark loads its slave: WebSocket clients
// on /ipc, each on a thread of its own. A reading client reads every frame as it comes and counts
// the "slave-log" events in it (single or batched) and the events the engine reports dropped; a
// stalled client connects and never reads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace brimlet::bench {

class InterfaceClients {
 public:
  InterfaceClients(unsigned short http_port, int reading, int stalled);
  ~InterfaceClients();

  // Totals over the reading clients.
  std::uint64_t slave_log_events() const;
  std::uint64_t dropped_events() const;
  int reading() const { return static_cast<int>(readers_.size()); }
  int stalled() const { return static_cast<int>(stalled_.size()); }

  // Waits (at most `seconds`) until every reading client has seen `events` slave-log events or
  // reports of dropped ones.
  bool wait_for(std::uint64_t events, double seconds) const;

 private:
  struct Client;
  std::vector<std::unique_ptr<Client>> readers_;
  std::vector<std::unique_ptr<Client>> stalled_;
};

}  // namespace brimlet::bench
