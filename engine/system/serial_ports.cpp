#include "engine/system/serial_ports.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace brimlet {

namespace fs = std::filesystem;

namespace {

// A UART the kernel registers without finding hardware reports type 0 (PORT_UNKNOWN).
bool placeholder_uart(const fs::path& entry) {
  std::ifstream type(entry / "type");
  int value = -1;
  return type >> value && value == 0;
}

}  // namespace

Result<std::vector<std::string>> list_serial_ports(const std::string& sysfs_tty_dir) {
  std::error_code ec;
  fs::directory_iterator it(sysfs_tty_dir, ec);
  if (ec) return fail(ec.message());
  std::vector<std::string> ports;
  for (const auto& entry : it) {
    if (!fs::exists(entry.path() / "device", ec) || placeholder_uart(entry.path())) continue;
    ports.push_back("/dev/" + entry.path().filename().string());
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

}  // namespace brimlet
