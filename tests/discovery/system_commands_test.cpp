#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/system/serial_ports.hpp"
#include "tests/support/engine_harness.hpp"

namespace fs = std::filesystem;

TEST(SerialPorts, ListsDeviceBackedTtysAndSkipsPlaceholdersAndVirtualTerminals) {
  auto root = fs::temp_directory_path() / ("brimlet-sysfs-" + std::to_string(::getpid()));
  auto make = [&](const std::string& name, bool device, int type) {
    fs::create_directories(root / name);
    if (device) fs::create_directories(root / name / "device");
    if (type >= 0) std::ofstream(root / name / "type") << type << "\n";
  };
  make("ttyUSB0", true, -1);
  make("ttyS0", true, 4);
  make("ttyS1", true, 0);  // registered by the kernel, no UART behind it
  make("tty3", false, -1);
  auto ports = brimlet::list_serial_ports(root.string());
  fs::remove_all(root);
  ASSERT_TRUE(ports.ok());
  EXPECT_EQ(*ports, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}));
  EXPECT_FALSE(brimlet::list_serial_ports("/nonexistent-sysfs").ok());
}

TEST(SystemCommands, ListSerialPortsAnswersAnArrayAndOpenUrlNeedsItsArgument) {
  brimlet::testing::EngineHarness engine;
  auto ports = engine.call("list_serial_ports");
  ASSERT_EQ(ports.status, brimlet::Reply::Status::ok);
  EXPECT_TRUE(ports.value.is_array());
  auto missing = engine.call("open_url");
  EXPECT_EQ(missing.status, brimlet::Reply::Status::bad_invocation);
  EXPECT_NE(missing.error.find("url"), std::string::npos);
}
