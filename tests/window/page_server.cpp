#include "tests/window/page_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace brimlet::test {

PageServer::PageServer(std::string page) : page_(std::move(page)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      pipe2(stop_, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
  (void)!write(stop_[1], "x", 1);
  thread_.join();
  close(listener_);
  close(stop_[0]);
  close(stop_[1]);
}

std::string PageServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> PageServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool PageServer::wait_for(const std::string& path, std::size_t times, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count(requests_.begin(), requests_.end(), path)) >= times;
  });
}

void PageServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) answer(client);
  }
}

void PageServer::answer(int client) {
  timeval limit{5, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string request;
  char buf[4096];
  ssize_t n;
  while (request.find("\r\n\r\n") == std::string::npos && (n = recv(client, buf, sizeof buf, 0)) > 0)
    request.append(buf, static_cast<std::size_t>(n));
  // "GET /path HTTP/1.1"
  const auto first = request.find(' ');
  const auto second = request.find(' ', first + 1);
  if (first != std::string::npos && second != std::string::npos) {
    std::string path = request.substr(first + 1, second - first - 1);
    const bool page = path == "/";
    std::string response = page ? "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                                  "Content-Length: " + std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_
                                : "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    send(client, response.data(), response.size(), MSG_NOSIGNAL);
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(path));
    arrived_.notify_all();
  }
  close(client);
}

}  // namespace brimlet::test
