#include "engine/core/socket_address.hpp"

namespace brimlet {

namespace ip = boost::asio::ip;

Result<ip::address> parse_ip_address(const std::string& text) {
  // The system's parser stops at a NUL: "127.0.0.1\0evil" would read as 127.0.0.1.
  if (text.find('\0') != std::string::npos) return fail("contains a NUL character");
  boost::system::error_code ec;
  ip::address address;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    address = ip::make_address_v6(text.substr(1, text.size() - 2), ec);
  } else {
    address = ip::make_address(text, ec);
  }
  if (ec) return fail("not an IP address");
  return address;
}

std::optional<ip::tcp::endpoint> parse_socket_address(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  auto host = text.substr(0, colon);
  auto port_text = text.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  unsigned long port = std::stoul(port_text);
  if (port > 65535) return std::nullopt;
  // With a port after it, an IPv6 address needs its brackets: "::1:502" could be either.
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (!bracketed && host.find(':') != std::string::npos) return std::nullopt;
  auto address = parse_ip_address(host);
  if (!address) return std::nullopt;
  return ip::tcp::endpoint(*address, static_cast<std::uint16_t>(port));
}

std::string host_and_port(const std::string& host, std::uint16_t port) {
  const bool bare_ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return (bare_ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace brimlet
