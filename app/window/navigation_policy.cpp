#include "app/window/navigation_policy.hpp"

#include <glib.h>

#include <memory>

namespace brimlet {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

std::string lower(const char* text) {
  std::string out = text;
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

}  // namespace

std::optional<std::string> web_origin(std::string_view url) {
  // GUri parses strictly by RFC 3986, so "http://127.0.0.1:80@elsewhere/" has the host "elsewhere".
  UriPtr uri(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::nullopt;
  const std::string scheme = lower(g_uri_get_scheme(uri.get()));
  if (scheme == "blob") {
    const std::string inner = g_uri_get_path(uri.get());
    if (inner.rfind("blob:", 0) == 0) return std::nullopt;
    return web_origin(inner);
  }
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || *host == '\0') return std::nullopt;
  int port = g_uri_get_port(uri.get());
  if (port < 0) port = scheme == "https" ? 443 : 80;
  return scheme + "://" + lower(host) + ":" + std::to_string(port);
}

NavigationVerdict judge_navigation(std::string_view interface_origin, std::string_view target, bool new_window) {
  const auto origin = web_origin(target);
  if (!origin) return NavigationVerdict::block;
  if (!new_window && *origin == interface_origin) return NavigationVerdict::allow;
  // A blob: address has an http origin but is no page a browser could fetch.
  UriPtr uri(g_uri_parse(std::string(target).c_str(), G_URI_FLAGS_NONE, nullptr));
  const std::string scheme = lower(g_uri_get_scheme(uri.get()));
  if (scheme == "http" || scheme == "https") return NavigationVerdict::open_externally;
  return NavigationVerdict::block;
}

}  // namespace brimlet
