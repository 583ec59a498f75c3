#pragma once

// The brimlet executable started by a test, as a user or script runs it, and its HTTP API.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/posix_io.hpp"

extern char** environ;

namespace brimlet::testing {

using namespace std::chrono_literals;

class Brimlet {
 public:
  explicit Brimlet(std::vector<std::string> args) {
    args.insert(args.begin(), BRIMLET_EXECUTABLE);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Brimlet() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // The first line on standard output, without its newline; nullopt on end of output or time-out.
  std::optional<std::string> first_line() { return test_io::read_line(out_, 30s); }

  // The exit code once the process has ended (at most 30 s), else nullopt. -signal when killed.
  std::optional<int> wait_exit() {
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return exit_code_;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  void signal(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  // What is left on an output once the process has ended.
  std::string rest_of_stdout() { return drain(out_); }
  std::string stderr_text() { return drain(err_); }

 private:
  static std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> exit_code_;
};

struct Address {
  int port = 0;
  std::string token;
};

inline std::optional<Address> parse_address(const std::string& line) {
  static const std::regex form(R"(Brimlet UI: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
  std::smatch m;
  if (!std::regex_match(line, m, form)) return std::nullopt;
  return Address{std::stoi(m[1]), m[2]};
}

// POST /api/<cmd>; returns the status code and the body.
inline std::pair<int, std::string> post(const Address& at, const std::string& cmd, const std::string& body) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(at.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {0, "connect failed"};
  }
  std::ostringstream req;
  req << "POST /api/" << cmd << " HTTP/1.1\r\nHost: 127.0.0.1:" << at.port << "\r\nAuthorization: Bearer "
      << at.token << "\r\nContent-Type: application/json\r\nContent-Length: " << body.size()
      << "\r\nConnection: close\r\n\r\n"
      << body;
  const std::string text = req.str();
  send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string res;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) res.append(buf, static_cast<std::size_t>(n));
  close(fd);
  auto split = res.find("\r\n\r\n");
  if (res.size() < 12 || split == std::string::npos) return {0, res};
  return {std::stoi(res.substr(9, 3)), res.substr(split + 4)};
}

}  // namespace brimlet::testing
