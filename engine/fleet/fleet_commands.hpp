#pragma once

// The commands of a running fleet, for scripts and tests on the wire of `brimlet simulate --listen`:
//   fleet_status                                   every device, its faults and its counters
//   fleet_read_registers {device, unit?, start, count}
//   fleet_write_register {device, unit?, address, value}
//   fleet_read_values    {device, unit?}           the simulated quantities
//   fleet_lock           {device, unit?, quantity, locked, value?}
//   fleet_set_faults     {device, faults}          a new list of fault rules, as in the fleet file
// "unit" may be left out for a device with one unit id.

#include "engine/core/command_table.hpp"
#include "engine/fleet/fleet.hpp"

namespace brimlet {

// `fleet` must outlive every invocation. Work whose cost grows with the arguments (checking a list of
// fault rules) runs on `checks`, never on the fleet's loop, which only swaps the result in: a large or
// hostile argument does not hold up the devices' answers.
void register_fleet_commands(CommandTable& table, Fleet& fleet, boost::asio::any_io_executor checks);

}  // namespace brimlet
