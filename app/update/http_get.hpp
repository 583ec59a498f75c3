#pragma once

// One blocking HTTP GET with libcurl for the updater. Redirects are followed here rather than by
// libcurl so that every hop passes allowed_origin and stays on the origin it started from; TLS
// verification is libcurl's default (on). Call from a worker thread: it blocks for the transfer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/core/result.hpp"

namespace brimlet::update {

// Receives the body of a 200 answer. A failure aborts the transfer and becomes the result.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The body begins; `length` is the announced Content-Length, when there is one.
  virtual Status begin(std::optional<std::uint64_t> length) = 0;
  virtual Status write(std::span<const char> bytes) = 0;
};

struct HttpOptions {
  std::string user_agent;
  std::uint64_t max_body = 0;  // larger answers are refused
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::seconds stall_timeout{60};  // abort when no byte arrives for this long
  const std::atomic<bool>* cancel = nullptr;
};

// Performs the request and answers the final HTTP status. Only a 200 answer's body reaches `sink`;
// a 200 whose body is shorter than its Content-Length is a failure.
Result<long> http_get(const std::string& url, BodySink& sink, const HttpOptions& options);

}  // namespace brimlet::update
