#include "app/update/http_get.hpp"

#include <memory>

#include "app/update/curl_api.hpp"
#include "app/update/update_url.hpp"

namespace brimlet::update {
namespace {

constexpr int kMaxRedirects = 5;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_api().value()->easy_cleanup(c); }
};

struct Transfer {
  Transfer(CURL* curl, BodySink& sink, const HttpOptions& options) : curl(curl), sink(sink), options(options) {}

  CURL* curl;
  BodySink& sink;
  const HttpOptions& options;
  long status = 0;
  bool started = false;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> length;
  std::optional<std::string> failure;  // set by the sink or a limit; aborts the transfer

  Status start() {
    started = true;
    curl_off_t announced = -1;
    curl_api().value()->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0) length = static_cast<std::uint64_t>(announced);
    if (length && *length > options.max_body)
      return fail("the answer is too large (" + std::to_string(*length) + " bytes)");
    return sink.begin(length);
  }

  bool body(const char* data, std::size_t size) {
    if (status == 0) {
      // The status line and headers are in once the first body byte arrives.
      curl_api().value()->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      if (status == 200) {
        if (auto s = start(); !s) return abort(s.error());
      }
    }
    received += size;
    if (received > options.max_body) return abort("the answer is too large");
    if (status != 200) return true;  // a redirect's or an error's body is of no interest
    if (auto s = sink.write({data, size}); !s) return abort(s.error());
    return true;
  }

  bool abort(std::string why) {
    failure = std::move(why);
    return false;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    return t->body(data, size * count) ? size * count : 0;
  }

  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    return t->options.cancel && t->options.cancel->load() ? 1 : 0;
  }
};

Failure truncated(const std::string& url, const Transfer& transfer) {
  std::string expected = transfer.length ? " of " + std::to_string(*transfer.length) : "";
  return fail("the answer from " + url + " is truncated (" + std::to_string(transfer.received) + expected +
              " bytes arrived)");
}

// One request, no redirect following. Answers the status; fills `location` for a redirect.
Result<long> get_once(const std::string& url, BodySink& sink, const HttpOptions& options, std::string& location) {
  const CurlApi& curl = *curl_api().value();
  std::unique_ptr<CURL, EasyDeleter> handle(curl.easy_init());
  if (!handle) return fail("libcurl failed to initialise");
  CURL* c = handle.get();
  Transfer transfer{c, sink, options};
  char error[CURL_ERROR_SIZE] = {};

  curl.easy_setopt(c, CURLOPT_URL, url.c_str());
  curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl.easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  // A proxy from the environment must not see, or stand in for, a loopback test server.
  curl.easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl.easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = curl.easy_perform(c);
  if (transfer.failure) return fail(*transfer.failure);
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail("cancelled");
  if (code == CURLE_PARTIAL_FILE) return truncated(url, transfer);
  if (code != CURLE_OK) {
    std::string why = error[0] ? error : curl.easy_strerror(code);
    return fail("cannot fetch " + url + ": " + why);
  }
  curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.status);
  if (transfer.status == 200) {
    if (!transfer.started) {
      if (auto s = transfer.start(); !s) return fail(s.error());
    }
    // libcurl reports a connection closed early (above); this guards against any other way of
    // taking a short body for complete.
    if (transfer.length && transfer.received != *transfer.length) return truncated(url, transfer);
  }
  char* redirect = nullptr;
  if (transfer.status / 100 == 3 && curl.easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
    location = redirect;
  return transfer.status;
}

}  // namespace

Result<long> http_get(const std::string& url, BodySink& sink, const HttpOptions& options) {
  if (const auto& loaded = curl_api(); !loaded) return fail(loaded.error());
  auto first = allowed_origin(url);
  if (!first) return fail(first.error());
  std::string current = url;
  for (int hop = 0;; ++hop) {
    std::string location;
    auto status = get_once(current, sink, options, location);
    if (!status || location.empty()) return status;
    if (hop == kMaxRedirects) return fail("too many redirects from " + url);
    auto next = allowed_origin(location);
    if (!next) return fail(next.error());
    if (next->scheme != first->scheme || next->host != first->host || next->port != first->port)
      return fail("refused a redirect from " + current + " to another host: " + location);
    current = location;
  }
}

}  // namespace brimlet::update
