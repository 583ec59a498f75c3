#pragma once

// The simulation of one unit of the slave: its own store with the slot it writes from, for the commands
// that address a unit ("unit" absent: the slave's own).
//
// Thread safety: the caller holds the slave slot's mutex.

#include <cstdint>
#include <optional>
#include <variant>

#include "engine/app_state.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

struct UnitSim {
  SimSlot* sim = nullptr;
  SharedSlaveState store;  // empty when no slave runs
  std::uint8_t seed_unit = 1;  // the unit id a seeded run draws for
};

// The slave's own simulation without `unit`, or when `unit` is not another listed unit; else that
// unit's. A `unit` that a slave with a unit list does not serve is a failure.
Result<UnitSim> unit_sim(SlaveSlot& slot, std::optional<std::uint8_t> unit);

// Loads `profile` into `sim` and `store`: the store served as the template says, its start values
// written, nothing running. A lock shown by position stays on (see sim_commands.cpp).
void load_profile(SimSlot& sim, SlaveState& store, SimDeviceProfile profile);

// Starts `profile` running into `store` every `interval`; with a `seed`, drawing what `brimlet
// simulate` draws for the template on unit `seed_unit`.
void start_profile(SimSlot& sim, const SharedSlaveState& store, SimDeviceProfile profile,
                   const boost::asio::any_io_executor& executor, std::uint64_t interval_ms,
                   std::optional<std::uint64_t> seed, std::uint8_t seed_unit);

}  // namespace brimlet
