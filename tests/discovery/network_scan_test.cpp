#include "engine/discovery/network_scan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "engine/discovery/arp_table.hpp"
#include "tests/support/engine_harness.hpp"

using brimlet::parse_arp_output;
using brimlet::subnet_prefix;

TEST(SubnetPrefix, TakesTheFirstThreePartsOrRefuses) {
  struct Case {
    const char* subnet;
    const char* prefix;  // nullptr: refused
  } cases[] = {
      {"192.168.1", "192.168.1"},
      {"192.168.1.0", "192.168.1"},
      {"192.168.1.", "192.168.1"},
      {"10.0.255.17", "10.0.255"},
      {"a.b.c", nullptr},
      {"..", nullptr},
      {"192.168.1.x", nullptr},
      {"192.168.256", nullptr},
      {"192.168.1.0.5", nullptr},
      {"192.168.-1", nullptr},
      {"192.168", nullptr},
      {"", nullptr},
  };
  EXPECT_FALSE(subnet_prefix(std::string("127.0.0\0evil", 13)).ok());
  for (const auto& c : cases) {
    auto p = subnet_prefix(c.subnet);
    if (c.prefix) {
      ASSERT_TRUE(p.ok()) << c.subnet;
      EXPECT_EQ(*p, c.prefix);
    } else {
      ASSERT_FALSE(p.ok()) << c.subnet;
      EXPECT_EQ(p.error(), "Invalid subnet, expected e.g. 192.168.1");
    }
  }
}

TEST(ArpTable, ParsesNamesAddressesAndSkipsLinesWithoutParentheses) {
  auto table = parse_arp_output(
      "plc-7.lan (192.168.1.20) at 00:11:22:33:44:55 [ether] on eth0\r\n"
      "? (192.168.1.1) at aa:bb:cc:dd:ee:ff [ether] on eth0\n"
      "garbage line without address\n"
      "old (192.168.1.30) at 01 on eth0\n"
      "new (192.168.1.30) at 02 on eth0");
  EXPECT_EQ(table.at("192.168.1.20"), "plc-7.lan");
  EXPECT_EQ(table.at("192.168.1.1"), "");
  EXPECT_EQ(table.at("192.168.1.30"), "new");
  EXPECT_EQ(table.size(), 3u);
}

// Stand-ins for `arp` on PATH, and a kernel table listing loopback (a name every resolver knows, so a
// name lookup would show).
TEST(ArpTable, FallsBackToTheKernelTableWithoutLookingUpAName) {
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("brimlet-arp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto kernel_table = (dir / "arp-table").string();
  std::ofstream(kernel_table) << "IP address       HW type     Flags       HW address            Mask     Device\n"
                                 "127.0.0.1        0x1         0x2         00:00:00:00:00:00     *        lo\n";
  struct Case {
    const char* what;
    const char* script;
    brimlet::NameTable expected;
  } cases[] = {
      {"arp answers", "printf 'plc (127.0.0.9) at 00:11:22:33:44:55 [ether] on lo\\n'", {{"127.0.0.9", "plc"}}},
      {"arp fails", "exit 1", {{"127.0.0.1", ""}}},
      {"arp is missing", nullptr, {{"127.0.0.1", ""}}},
      {"arp waits for a DNS server that never answers", "exec /bin/sleep 30", {{"127.0.0.1", ""}}},
  };
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "arp");
    if (c.script) {
      std::ofstream(dir / "arp") << "#!/bin/sh\n" << c.script << "\n";
      fs::permissions(dir / "arp", fs::perms::owner_all);
    }
    EXPECT_EQ(brimlet::read_name_table(std::chrono::milliseconds(300), kernel_table.c_str()), c.expected);
  }
  ::setenv("PATH", saved.c_str(), 1);
  fs::remove_all(dir);
}

TEST(NetworkScan, FindsTheOwnSlaveFirstAndEveryOtherLoopbackHostClosed) {
  brimlet::testing::EngineHarness engine;
  // A free port for the engine's own slave: bound by the system, then let go.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto port = probe.local_endpoint().port();
  probe.close();
  auto started =
      engine.call("slave_start", {{"config", {{"bind_addr", "127.0.0.1"}, {"port", port}, {"register_count", 10}}}});
  ASSERT_EQ(started.status, brimlet::Reply::Status::ok) << started.error;

  auto reply = engine.call("scan_network", {{"subnet", "127.0.0"}, {"port", port}});
  ASSERT_EQ(reply.status, brimlet::Reply::Status::ok) << reply.error;
  const auto& hosts = reply.value;
  ASSERT_EQ(hosts.size(), 254u);
  EXPECT_EQ(hosts[0]["ip"], "127.0.0.1");
  EXPECT_EQ(hosts[0]["port_open"], true);
  for (std::size_t i = 1; i < hosts.size(); ++i) {
    EXPECT_EQ(hosts[i]["ip"], "127.0.0." + std::to_string(i + 1));
    EXPECT_EQ(hosts[i]["port_open"], false);
    EXPECT_TRUE(hosts[i].contains("hostname"));
  }
  // A probe only opens and closes a connection: the slave saw no request.
  EXPECT_TRUE(engine.events("slave-log").empty());
  // Each result is written with its keys in the order of the record.
  for (const auto& host : nlohmann::ordered_json::parse(reply.value_text))
    EXPECT_EQ(brimlet::testing::keys_of(host), (std::vector<std::string>{"ip", "port_open", "hostname"}));
}

TEST(NetworkScan, RefusesAShortSubnetAndBadArguments) {
  brimlet::testing::EngineHarness engine;
  auto reply = engine.call("scan_network", {{"subnet", "192.168"}, {"port", 502}});
  EXPECT_EQ(reply.status, brimlet::Reply::Status::failed);
  EXPECT_EQ(reply.error, "Invalid subnet, expected e.g. 192.168.1");
  reply = engine.call("scan_network", {{"subnet", "127.0.0"}, {"port", 70000}});
  EXPECT_EQ(reply.status, brimlet::Reply::Status::bad_invocation);
  EXPECT_NE(reply.error.find("port"), std::string::npos);
}
