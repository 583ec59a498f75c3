#pragma once

// libcurl, loaded the first time the updater goes online. A session that never checks for an update
// does not map it, nor the TLS, Kerberos, LDAP and SSH libraries it brings with it.

#include <curl/curl.h>

#include "engine/core/result.hpp"

namespace brimlet::update {

struct CurlApi {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_free) free;
};

// The library, loaded and initialised once (curl_global_init) on first use, or why it cannot be.
const Result<const CurlApi*>& curl_api();

}  // namespace brimlet::update
