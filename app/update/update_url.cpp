#include "app/update/update_url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/update/curl_api.hpp"

namespace brimlet::update {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_api().value()->url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_api().value()->free(s); }
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

Result<Origin> allowed_origin(std::string_view url) {
  const auto& loaded = curl_api();
  if (!loaded) return fail(loaded.error());
  const CurlApi& curl = *loaded.value();
  std::unique_ptr<CURLU, UrlDeleter> handle(curl.url());
  if (!handle) return fail("out of memory");
  std::string text(url);
  if (curl.url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return fail("not a valid address: " + text);

  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* raw = nullptr;
    if (curl.url_get(handle.get(), which, &raw, flags) != CURLUE_OK) return {};
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return raw;
  };
  Origin origin{lower(part(CURLUPART_SCHEME, 0)), lower(part(CURLUPART_HOST, 0)),
                part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (origin.scheme == "https") return origin;
  if (origin.scheme == "http") {
    if (is_loopback_host(origin.host)) return origin;
    return fail("refused plain-http address " + text + ": updates need https (http only on loopback)");
  }
  return fail("refused address " + text + ": updates need https");
}

std::string check_url(std::string_view endpoint, std::string_view target, std::string_view arch,
                      std::string_view version) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  std::string url(endpoint);
  for (auto part : {std::string_view("update"), target, arch, version}) {
    url += '/';
    url += part;
  }
  return url;
}

}  // namespace brimlet::update
