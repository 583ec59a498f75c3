#pragma once

// Who may talk to the interface server. Pure checks on header values, so that the HTTP code only
// asks questions:
// - Host must name the listening address (or a name the operator allowed, such as a container's
//   DNS name); a page on another name that resolves here (DNS rebinding) is refused.
// - Origin, when a browser sends one, must be the server's own.
// - Commands need the access token; assets do not.
//
// Thread safety: immutable after construction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/listen_address.hpp"

namespace brimlet {

class RequestGuard {
 public:
  // `bound` is the address the server actually listens on (port resolved); `allowed_hosts` are further
  // names a Host header may give (with the same port).
  RequestGuard(const ListenAddress& bound, std::string token, const std::vector<std::string>& allowed_hosts = {});

  bool host_allowed(std::string_view host_header) const;
  // An absent Origin (curl, scripts) is allowed; a present one must be ours.
  bool origin_allowed(std::optional<std::string_view> origin) const;
  bool token_matches(std::string_view given) const;

  // The token from `Authorization: Bearer <token>`, if the header has that form.
  static std::optional<std::string_view> bearer_token(std::string_view authorization);

 private:
  bool name_allowed(std::string_view name) const;

  std::vector<std::string> names_;  // lower case, IPv6 in brackets
  bool any_ip_literal_ = false;     // listening on every interface
  std::uint16_t port_;
  std::string token_;
};

// Splits a request target into its path and query.
std::string_view target_path(std::string_view target);

// The percent-decoded value of one query parameter ('+' reads as a space, as a form encodes it).
std::optional<std::string> query_param(std::string_view target, std::string_view name);

}  // namespace brimlet
