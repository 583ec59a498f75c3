#pragma once

// The virtual serial port of the slave: a pseudo-terminal pair. The slave serves the controlling end;
// the terminal end has a device path that other programs open as if it were a serial port.

#include <optional>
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

// Who else may open the terminal end, and a path to it that stays the same from run to run (the
// system picks a new /dev/pts/N each time, readable by its owner alone or the tty group).
struct TerminalAccess {
  std::optional<unsigned> mode;      // permission bits, such as 0660
  std::optional<std::string> group;  // the group that owns the terminal end, by name
  std::optional<std::string> link;   // a symbolic link made to point at the terminal end (an old link replaced)
};

// Applies `access` to `pty`'s terminal end. A `link` path that exists and is not a symbolic link is left
// alone and refused. The failure names what could not be done, with the system's reason.
Status expose_terminal(const PseudoTerminal& pty, const TerminalAccess& access);

// Removes `link` if it still points at `target` (another run may have taken it over since).
void remove_terminal_link(const std::string& link, const std::string& target);

}  // namespace brimlet
