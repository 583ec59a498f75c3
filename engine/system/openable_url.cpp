#include "engine/system/openable_url.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace brimlet {

Status check_openable_url(std::string_view url) {
  const auto colon = url.find(':');
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto rest = colon == std::string_view::npos ? std::string_view{} : url.substr(colon + 1);
  bool ok = false;
  if (scheme == "http" || scheme == "https") {
    // "//" and a host: "http:foo" or "https:///path" name no site.
    ok = rest.size() > 2 && rest.starts_with("//") && std::string_view("/?#").find(rest[2]) == std::string_view::npos;
  } else if (scheme == "mailto") {
    ok = !rest.empty();
  }
  if (!ok) return fail("Only http, https and mailto addresses can be opened");
  return success();
}

}  // namespace brimlet
