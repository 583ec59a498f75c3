#pragma once

// Where the interface server listens: an IP address and a port, parsed from `HOST:PORT`.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet {

struct ListenAddress {
  std::string host;  // an IPv4 or IPv6 literal, without brackets
  std::uint16_t port = 0;
};

// Accepts `1.2.3.4:80`, `[::1]:80` and `localhost:80` (read as 127.0.0.1). Port 0 means any free port.
Result<ListenAddress> parse_listen_address(std::string_view text);

bool is_ipv6_literal(std::string_view host);
bool is_loopback_host(std::string_view host);
bool is_wildcard_host(std::string_view host);  // 0.0.0.0 or ::

// A name a Host header may give: a DNS name (`brimlet-sim-0.brimlet-sim`) or an IP address, as it
// appears in a Host header (lower case, IPv6 in brackets).
Result<std::string> parse_host_name(std::string_view text);

// The host as it appears in a URL or a Host header: IPv6 in brackets.
std::string url_host(std::string_view host);

}  // namespace brimlet
