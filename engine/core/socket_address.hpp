#pragma once

#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace brimlet {

// The reason a socket address text did not parse, as the user sees it.
inline constexpr const char* kInvalidSocketAddress = "invalid socket address syntax";

// "1.2.3.4:502" or "[::1]:502": an IP literal and a port, with no name lookup.
std::optional<boost::asio::ip::tcp::endpoint> parse_socket_address(const std::string& text);

}  // namespace brimlet
