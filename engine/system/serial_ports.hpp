#pragma once

#include <string>
#include <vector>

#include "engine/core/result.hpp"

namespace brimlet {

// Device paths of the serial ports the operating system knows: every tty backed by a device,
// except the kernel's placeholder UARTs that have no hardware behind them.
Result<std::vector<std::string>> list_serial_ports(const std::string& sysfs_tty_dir = "/sys/class/tty");

}  // namespace brimlet
