#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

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

// The opener gets the text as its one argument, with no shell between: a stand-in `xdg-open` on PATH
// records what it received.
TEST(SystemCommands, OpenUrlHandsTheTextVerbatimToTheOpenerAndNeverToAShell) {
  auto dir = fs::temp_directory_path() / ("brimlet-opener-" + std::to_string(::getpid()));
  auto marker = dir / "shell-ran";
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "xdg-open");
    // Builtins and absolute paths only: PATH holds nothing but this directory.
    script << "#!/bin/sh\nd=${0%/*}\nprintf '%s\\n%s' \"$#\" \"$1\" > \"$d/seen.tmp\"\n/bin/mv \"$d/seen.tmp\" "
              "\"$d/seen\"\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const std::string url = "https://example.invalid/a b?x=1; touch " + marker.string() + " $(touch " + marker.string() +
                          ") `touch " + marker.string() + "` 'q' \"dq\" & | > <";

  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", dir.c_str(), 1);  // read by open_url at call time
  brimlet::testing::EngineHarness engine;
  auto opened = engine.call("open_url", {{"url", url}});
  ::setenv("PATH", (dir / "empty").c_str(), 1);
  auto missing = engine.call("open_url", {{"url", "https://example.invalid"}});
  ::setenv("PATH", saved.c_str(), 1);

  ASSERT_EQ(opened.status, brimlet::Reply::Status::ok) << opened.error;
  EXPECT_TRUE(opened.value.is_null());
  for (int i = 0; i < 5000 && !fs::exists(dir / "seen"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::ifstream seen(dir / "seen");
  std::string recorded((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
  EXPECT_EQ(recorded, "1\n" + url);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(missing.status, brimlet::Reply::Status::failed);
  EXPECT_EQ(missing.error, "No such file or directory");
  fs::remove_all(dir);
}

// Only web and mail addresses reach the opener: a file address, a path or a text the opener would read
// as an option is refused, and the opener never runs for it.
TEST(SystemCommands, OpenUrlOpensOnlyWebAndMailAddresses) {
  auto dir = fs::temp_directory_path() / ("brimlet-open-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"${0%/*}/seen\"\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const char* refused[] = {"-h",           "--help", "file:///etc/passwd", "/etc/passwd", "javascript:alert(1)",
                           "ftp://host/x", "http:",  "https:///no/host",   "http:host",   " https://example.invalid",
                           "mailto:",      "",       "example.invalid"};
  const std::vector<std::string> accepted = {"http://example.invalid", "HTTPS://Example.invalid/a?b#c",
                                             "mailto:someone@example.invalid"};

  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.c_str(), 1);
  brimlet::testing::EngineHarness engine;
  for (const char* url : refused) {
    auto reply = engine.call("open_url", {{"url", url}});
    EXPECT_EQ(reply.status, brimlet::Reply::Status::failed) << url;
    EXPECT_EQ(reply.error, "Only http, https and mailto addresses can be opened") << url;
  }
  for (const auto& url : accepted)
    EXPECT_EQ(engine.call("open_url", {{"url", url}}).status, brimlet::Reply::Status::ok) << url;
  ::setenv("PATH", saved.c_str(), 1);

  std::vector<std::string> seen;
  for (int i = 0; i < 5000 && seen.size() < accepted.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ifstream in(dir / "seen");
    seen.clear();
    for (std::string line; std::getline(in, line);) seen.push_back(line);
  }
  std::sort(seen.begin(), seen.end());
  auto expected = accepted;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  fs::remove_all(dir);
}
