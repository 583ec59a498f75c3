#pragma once

// A running fleet of simulated devices: every endpoint served and every unit ticking on one loop thread
// of its own, until stop(). Starting opens every listener, serial port and virtual port before anything
// runs: when one cannot be opened, the start fails naming it and nothing is left open or running.
//
// Thread safety: ready(), seed(), spec() (fixed once started), executor(), run_on_loop() and stop() from
// any thread (stop() not from the loop itself); everything else on the fleet's loop only, through
// executor() or run_on_loop().

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.hpp"
#include "engine/core/unique_fd.hpp"
#include "engine/fleet/fleet_device.hpp"
#include "engine/fleet/fleet_loop.hpp"
#include "engine/fleet/fleet_spec.hpp"

namespace brimlet {

// One fleet entry as started: where its units are served.
struct ReadyDevice {
  std::string name;
  std::string template_id;
  std::string transport;  // "tcp", "rtu", "virtual"
  std::string address;    // the address bound (its port filled in), the serial device, the virtual port's path
  std::vector<std::uint8_t> units;
  std::chrono::milliseconds tick{0};
  std::uint64_t seed = 0;
};
// {"name", "template", "transport", "address", "units", "tick", "seed"}
void to_json(nlohmann::json& j, const ReadyDevice& device);

// How long the loop gathers requests under load (fleet_loop.hpp).
inline constexpr std::chrono::milliseconds kDefaultGather{10};

class Fleet {
 public:
  // Every request is written to `log` when given; it must outlive stop().
  static Result<std::unique_ptr<Fleet>> start(FleetSpec spec, std::chrono::microseconds gather = kDefaultGather,
                                              RequestLogFile* log = nullptr);
  ~Fleet();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  std::uint64_t seed() const { return spec_.seed; }
  // Made when asked: everything in it is fixed once started.
  std::vector<ReadyDevice> ready() const;
  boost::asio::any_io_executor executor() const { return loop_.executor(); }

  // Ends every server, connection and tick, closes every port and removes the links made to virtual
  // ports. Idempotent.
  void stop();

  // Runs `f` on the fleet's loop and waits for its result. Not from the loop itself.
  template <class F>
  auto run_on_loop(F f) -> decltype(f()) {
    // Wrapped: asio takes a packaged_task given as it is for a completion token and asks it for its future.
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    boost::asio::post(executor(), [task] { (*task)(); });
    return result.get();
  }

  const FleetSpec& spec() const { return spec_; }

  // On the loop:
  FleetDevice* device(std::string_view name);
  // {"seed", "devices": [{the ready fields, "faults", "ticks", "counters", "unitCounters": [{"unit", the
  // fault counters, "functions": {"3": {"ok", "exception", "dropped", "closed"}, ...}}]}]}
  nlohmann::json status() const;
  // The devices, in the fleet file's order.
  const std::vector<std::unique_ptr<FleetDevice>>& devices() const { return devices_; }

 private:
  Fleet(FleetSpec spec, std::chrono::microseconds gather);
  ReadyDevice ready_device(std::size_t index) const;

  FleetSpec spec_;
  std::vector<std::unique_ptr<FleetDevice>> devices_;
  std::vector<std::unique_ptr<FleetEndpoint>> endpoints_;
  std::vector<UniqueFd> virtual_terminals_;  // terminal ends of the virtual ports, kept open while serving
  std::vector<std::pair<std::string, std::string>> links_;  // links made to virtual ports, and their targets
  // Last: destroyed first, with the tasks that refer to everything above.
  FleetLoop loop_;
};

}  // namespace brimlet
