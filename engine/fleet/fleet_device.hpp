#pragma once

// The running parts of a fleet: each unit id of an entry is a simulated device (FleetUnit) with its own
// registers, simulation, fault generator and counters; an entry (FleetDevice) holds its units, its fault
// rules and what they share; an endpoint (FleetEndpoint) finds the unit a request on its listener or
// line is addressed to.
//
// A unit keeps only what differs between devices of one template (its registers, values, phase, lock
// flags and generators); the template's packed model and its device's shape are shared. Its tables hold the template's
// quantities only: a request outside them is answered with exception 0x02 (Illegal Data Address), as a
// field device answers for addresses it does not have.
//
// Thread safety: everything here belongs to the fleet's loop.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/device/device.hpp"
#include "engine/device/unit_table.hpp"
#include "engine/fleet/fault_rules.hpp"
#include "engine/fleet/fleet_loop.hpp"
#include "engine/fleet/fleet_spec.hpp"
#include "engine/fleet/request_history.hpp"
#include "engine/fleet/request_log_file.hpp"
#include "engine/sim/random.hpp"
#include "engine/sim/sim_model.hpp"
#include "modbus/server.hpp"

namespace brimlet {

struct FleetDevice;

class FleetUnit {
 public:
  FleetUnit(FleetDevice& device, std::uint8_t id, std::uint64_t seed);
  FleetUnit(FleetUnit&&) = default;

  FleetDevice& device() const { return *device_; }
  std::uint8_t id() const { return id_; }

  // One simulation tick, written into the registers.
  void tick();

  // The device's service on its registers; `outcome` says what it did.
  modbus::ServiceReply serve(const modbus::Request& request, device::Outcome& outcome);
  modbus::ServiceReply serve(const modbus::Request& request) {
    device::Outcome outcome;
    return serve(request, outcome);
  }
  const modbus::FunctionSet& functions() const { return device_model_.functions(); }

  // Its four data tables.
  const device::Device& tables() const { return device_model_; }
  // False (and nothing changed) when `address` is not one of the unit's holding registers.
  bool write_register(std::uint32_t address, std::uint16_t value);

  std::span<const double> values() const;
  bool locked(std::size_t quantity) const { return locks_.locked(quantity); }
  // Locks or frees a quantity; a value given replaces its current one at once, in the registers too.
  void lock(std::size_t quantity, bool locked, std::optional<double> value);
  // Sets a quantity's value at once, in the registers too (a free one goes on from there at the next tick).
  void set_value(std::size_t quantity, double value);
  // Back to the template's initial values, every quantity free.
  void reset_values();

  // The requests it received and the faults injected into their answers.
  FaultCounters counters() const;
  // What the device's rules count in when they look at one of its requests (its "requests" stays
  // unread: every request is counted by function code).
  FaultCounters& rule_counters();

  FunctionCounts function_counts;  // every request, by function code and outcome
  sim_random::Xorshift32 fault_random;

 private:
  std::span<double> values_span();
  void write_values();

  FleetDevice* device_;
  std::uint8_t id_;
  float phase_ = 0.0f;
  sim_random::Xorshift32 random_;
  device::Device device_model_;
  std::unique_ptr<double[]> values_;              // one per quantity of the template
  SharedLocks locks_;                             // without flags until a quantity is first locked
  std::unique_ptr<FaultCounters> rule_counters_;  // made when rules first look at one of its requests
};

struct FleetDevice {
  const DeviceSpec* spec = nullptr;
  std::shared_ptr<const SimModel> model;
  std::string address;  // where it is served: "127.0.0.1:5020" (the port bound), "/dev/ttyUSB0", "/dev/pts/4"
  std::vector<FleetUnit> units;
  std::vector<FaultRule> faults;
  std::uint64_t fault_generation = 0;        // changes with every new rule list
  std::chrono::steady_clock::time_point faults_set_at{};  // what their timing counts from
  std::vector<std::uint64_t> fault_matches;  // per rule: the requests it matched
  bool stopped = false;                      // answers nothing and stands still until started again
  std::chrono::microseconds split_pause{0};  // a split's pause when its rule gives none
  std::uint64_t ticks = 0;
  RequestRing requests;            // the newest requests to its units
  RequestLogFile* log = nullptr;   // where every request is written, if anywhere

  FleetUnit* unit(std::uint8_t id);
  // Replaces the rules; their timing counts from now.
  void set_faults(std::vector<FaultRule> rules);
  RuleClock rule_clock();
};

struct FleetEndpoint {
  device::UnitTable<FleetUnit*> units;
  FleetLoop* loop = nullptr;                               // the loop that serves it

  FleetUnit* find(std::uint8_t unit) const;
};

}  // namespace brimlet
