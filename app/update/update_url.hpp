#pragma once

// Which addresses the updater may talk to: https anywhere, plain http only on this machine
// (loopback, for tests and local mirrors), and a redirect only within the same origin.

#include <string>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet::update {

struct Origin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::string port;    // explicit or the scheme's default
};

// The URL's origin, or why the updater refuses to fetch it.
Result<Origin> allowed_origin(std::string_view url);

bool is_loopback_host(std::string_view host);

// "{endpoint}/update/{target}/{arch}/{version}"; a trailing slash on the endpoint is ignored.
std::string check_url(std::string_view endpoint, std::string_view target, std::string_view arch,
                      std::string_view version);

}  // namespace brimlet::update
