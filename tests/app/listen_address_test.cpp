#include <gtest/gtest.h>

#include "app/listen_address.hpp"

namespace brimlet {
namespace {

TEST(ListenAddress, ParsesHostAndPort) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    std::uint16_t port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:0", "127.0.0.1", 0, true},
      {"127.4.5.6:8080", "127.4.5.6", 8080, true},
      {"localhost:65535", "127.0.0.1", 65535, true},
      {"[::1]:9000", "::1", 9000, true},
      {"[::ffff:127.0.0.1]:1", "::ffff:127.0.0.1", 1, true},
      {"0.0.0.0:80", "0.0.0.0", 80, false},
      {"[::]:80", "::", 80, false},
      {"192.168.1.10:502", "192.168.1.10", 502, false},
      {"::1:80", nullptr, 0, false},
      {"127.0.0.1", nullptr, 0, false},
      {"127.0.0.1:65536", nullptr, 0, false},
      {"127.0.0.1:-1", nullptr, 0, false},
      {"127.0.0.1:", nullptr, 0, false},
      {"example.com:80", nullptr, 0, false},
      {"[::1:80", nullptr, 0, false},
      {"[127.0.0.1]:80", nullptr, 0, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_listen_address(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(parsed.ok()) << c.text;
      if (!parsed.ok()) {
        EXPECT_NE(parsed.error().find(c.text), std::string::npos) << parsed.error();
      }
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(is_loopback_host(parsed->host), c.loopback) << c.text;
  }
}

}  // namespace
}  // namespace brimlet
