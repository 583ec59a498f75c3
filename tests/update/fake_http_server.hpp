#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (port 0) that answers GET requests from a table of routes,
// one connection at a time, and can misbehave on purpose: cut a body short of its Content-Length.
// It is listening once constructed.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace brimlet::test {

struct Route {
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  std::optional<std::size_t> cut_body_at;  // send only this many body bytes, then close
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set(const std::string& path, Route route);

 private:
  void serve();
  void answer(int connection);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::thread thread_;
};

}  // namespace brimlet::test
