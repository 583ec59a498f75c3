#include "app/update/curl_api.hpp"

#include <dlfcn.h>

#include <string>

namespace brimlet::update {
namespace {

Result<const CurlApi*> load() {
  // Kept for the life of the process, like every library it uses.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(std::string("cannot load libcurl: ") + ::dlerror());
  static CurlApi api;
  std::string missing;
  auto bind = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
    if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
  };
  decltype(&::curl_global_init) global_init = nullptr;
  bind(global_init, "curl_global_init");
  bind(api.easy_init, "curl_easy_init");
  bind(api.easy_cleanup, "curl_easy_cleanup");
  bind(api.easy_setopt, "curl_easy_setopt");
  bind(api.easy_getinfo, "curl_easy_getinfo");
  bind(api.easy_perform, "curl_easy_perform");
  bind(api.easy_strerror, "curl_easy_strerror");
  bind(api.url, "curl_url");
  bind(api.url_cleanup, "curl_url_cleanup");
  bind(api.url_get, "curl_url_get");
  bind(api.url_set, "curl_url_set");
  bind(api.free, "curl_free");
  if (!missing.empty()) return fail("the installed libcurl is too old (missing " + missing + ")");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl failed to initialise");
  return &api;
}

}  // namespace

const Result<const CurlApi*>& curl_api() {
  // Initialised once, and not concurrently with any other libcurl call (curl_global_init's rule).
  static const Result<const CurlApi*> api = load();
  return api;
}

}  // namespace brimlet::update
