#include "engine/discovery/network_scan.hpp"

#include <gtest/gtest.h>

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
      {"a.b.c", "a.b.c"},
      {"..", ".."},
      {"192.168", nullptr},
      {"", nullptr},
  };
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
