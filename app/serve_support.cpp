#include "app/serve_support.hpp"

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <cctype>
#include <exception>

#include "engine/core/dev_log.hpp"

namespace brimlet {

namespace {

// The address a browser on this machine uses to reach the server.
std::string browser_host(const std::string& listen_host) {
  if (is_wildcard_host(listen_host)) return is_ipv6_literal(listen_host) ? "[::1]" : "127.0.0.1";
  return url_host(listen_host);
}

std::string fragment_escape(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xf]);
    }
  }
  return out;
}

}  // namespace

void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) dev_log("cannot raise the descriptor limit");
}

void run_io(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      dev_log("a handler escaped with: ", e.what());
    } catch (...) {
      dev_log("a handler escaped with an unknown exception");
    }
  }
}

std::string interface_url(const ListenAddress& bound, const std::string& token) {
  return "http://" + browser_host(bound.host) + ":" + std::to_string(bound.port) + "/#token=" + fragment_escape(token);
}

}  // namespace brimlet
