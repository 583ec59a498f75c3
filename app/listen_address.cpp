#include "app/listen_address.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>

namespace brimlet {
namespace {

bool parse_v4(std::string_view host, in_addr& out) {
  return inet_pton(AF_INET, std::string(host).c_str(), &out) == 1;
}

bool parse_v6(std::string_view host, in6_addr& out) {
  return inet_pton(AF_INET6, std::string(host).c_str(), &out) == 1;
}

}  // namespace

bool is_ipv6_literal(std::string_view host) {
  in6_addr a{};
  return parse_v6(host, a);
}

bool is_loopback_host(std::string_view host) {
  in_addr v4{};
  if (parse_v4(host, v4)) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (!parse_v6(host, v6)) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool is_wildcard_host(std::string_view host) {
  in_addr v4{};
  if (parse_v4(host, v4)) return v4.s_addr == INADDR_ANY;
  in6_addr v6{};
  return parse_v6(host, v6) && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

std::string url_host(std::string_view host) {
  if (is_ipv6_literal(host)) return "[" + std::string(host) + "]";
  return std::string(host);
}

Result<std::string> parse_host_name(std::string_view text) {
  std::string_view bare = text;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  in_addr v4{};
  in6_addr v6{};
  if (parse_v4(bare, v4) || parse_v6(bare, v6)) return url_host(bare);
  // RFC 1123 section 2.1: labels of letters, digits and hyphens, at most 63 characters, not starting or
  // ending with a hyphen; 253 characters in all.
  const auto bad = [&] { return fail("`" + std::string(text) + "` is neither a host name nor an IP address"); };
  if (text.empty() || text.size() > 253) return bad();
  std::string name;
  std::size_t label = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '.';
    if (c == '.') {
      if (label == 0 || label > 63 || name.back() == '-') return bad();
      if (i < text.size()) name.push_back('.');
      label = 0;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && !(c == '-' && label > 0)) return bad();
    name.push_back(letter ? static_cast<char>(c | 0x20) : c);
    ++label;
  }
  return name;
}

Result<ListenAddress> parse_listen_address(std::string_view text) {
  const std::string quoted = "`" + std::string(text) + "`";
  std::string_view host;
  std::string_view port_text;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return fail("invalid listen address " + quoted + ": expected [IPv6]:PORT");
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
    if (!is_ipv6_literal(host)) return fail("invalid listen address " + quoted + ": not an IPv6 address");
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail("invalid listen address " + quoted + ": expected HOST:PORT");
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos)
      return fail("invalid listen address " + quoted + ": write an IPv6 address in brackets, [addr]:PORT");
  }

  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
    return fail("invalid listen address " + quoted + ": port must be a number from 0 to 65535");

  ListenAddress out;
  out.port = static_cast<std::uint16_t>(port);
  if (host == "localhost") {
    out.host = "127.0.0.1";
  } else {
    in_addr v4{};
    in6_addr v6{};
    if (!parse_v4(host, v4) && !parse_v6(host, v6))
      return fail("invalid listen address " + quoted + ": host must be an IP address or localhost");
    out.host = std::string(host);
  }
  return out;
}

}  // namespace brimlet
