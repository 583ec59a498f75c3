#pragma once

// The virtual serial port of the slave: a pseudo-terminal pair. The slave serves the controlling end;
// the terminal end has a device path that other programs open as if it were a serial port.

#include <string>

#include "engine/core/result.hpp"
#include "engine/core/unique_fd.hpp"

namespace brimlet {

struct PseudoTerminal {
  UniqueFd controlling;  // served by the slave
  UniqueFd terminal;     // kept open by the engine while the virtual slave is current
  std::string path;      // device path of the terminal end
};

// Creates the pair with the terminal end in raw mode (binary frames must pass untouched); the failure
// text is the system's.
Result<PseudoTerminal> open_pseudo_terminal();

}  // namespace brimlet
