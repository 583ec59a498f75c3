#include "app/server/request_guard.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "app/token.hpp"

namespace brimlet {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

RequestGuard::RequestGuard(const ListenAddress& bound, std::string token, const std::vector<std::string>& allowed_hosts)
    : names_{"127.0.0.1", "localhost", "[::1]"}, port_(bound.port), token_(std::move(token)) {
  if (is_wildcard_host(bound.host)) {
    any_ip_literal_ = true;
  } else {
    // Any address it listens on, 127.0.0.2 as much as a LAN address.
    names_.push_back(lower(url_host(bound.host)));
  }
  for (const auto& name : allowed_hosts) names_.push_back(lower(name));
}

bool RequestGuard::name_allowed(std::string_view name) const {
  const std::string n = lower(name);
  if (std::find(names_.begin(), names_.end(), n) != names_.end()) return true;
  if (!any_ip_literal_) return false;
  // A name that is an address literal cannot be rebound by DNS.
  if (n.size() > 2 && n.front() == '[' && n.back() == ']') return is_ipv6_literal(n.substr(1, n.size() - 2));
  auto parsed = parse_listen_address(n + ":0");
  return parsed.ok() && !is_ipv6_literal(parsed->host) && n != "localhost";
}

bool RequestGuard::host_allowed(std::string_view host_header) const {
  std::string_view host = trim(host_header);
  // The port follows the last colon outside the IPv6 brackets.
  auto colon = host.rfind(':');
  if (colon == std::string_view::npos || (host.find(']') != std::string_view::npos && colon < host.find(']'))) {
    // Browsers leave out the default port.
    return port_ == 80 && name_allowed(host);
  }
  std::string_view port_text = host.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port != port_)
    return false;
  return name_allowed(host.substr(0, colon));
}

bool RequestGuard::origin_allowed(std::optional<std::string_view> origin) const {
  if (!origin) return true;
  std::string_view o = trim(*origin);
  constexpr std::string_view scheme = "http://";
  if (o.size() <= scheme.size() || lower(o.substr(0, scheme.size())) != scheme) return false;
  return host_allowed(o.substr(scheme.size()));
}

bool RequestGuard::token_matches(std::string_view given) const { return token_equals(given, token_); }

std::optional<std::string_view> RequestGuard::bearer_token(std::string_view authorization) {
  std::string_view a = trim(authorization);
  constexpr std::string_view scheme = "bearer ";
  if (a.size() <= scheme.size() || lower(a.substr(0, scheme.size())) != scheme) return std::nullopt;
  return trim(a.substr(scheme.size()));
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace brimlet
