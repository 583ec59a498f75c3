#pragma once

#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "engine/core/result.hpp"

namespace brimlet {

// The reason a socket address text did not parse, as the user sees it.
inline constexpr const char* kInvalidSocketAddress = "invalid socket address syntax";

// "1.2.3.4:502" or "[::1]:502": an IP literal and a port, with no name lookup. The whole text must be
// the address: a NUL or anything after it fails.
std::optional<boost::asio::ip::tcp::endpoint> parse_socket_address(const std::string& text);

// A host field that holds only an address: "1.2.3.4", "::1" or "[::1]" (brackets are optional there,
// since no port follows), with no name lookup. The failure says why ("contains a NUL character",
// "not an IP address").
Result<boost::asio::ip::address> parse_ip_address(const std::string& text);

// "host:port" as events name a connection, with an IPv6 host in brackets.
std::string host_and_port(const std::string& host, std::uint16_t port);

}  // namespace brimlet
