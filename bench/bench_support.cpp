#include "bench_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace brimlet::bench {

namespace {

int slave_cpu = -1;

}  // namespace

void pin_slaves_to_cpu(int cpu) { slave_cpu = cpu; }

pid_t spawn(std::vector<std::string> argv, int& out_fd) {
  // taskset replaces itself with the program: the pid stays the program's.
  if (slave_cpu >= 0) argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", std::to_string(slave_cpu)});
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  out_fd = out[0];
  return pid;
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

EngineProcess::EngineProcess() {
  char dir[] = "/tmp/brimlet-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  data_dir_ = dir;
  int out = -1;
  pid_ = spawn(
      {BRIMLET_EXECUTABLE, "--headless", "--listen", "127.0.0.1:0", "--token", kToken, "--data-dir", data_dir_}, out);
  auto line = read_line(out);
  ::close(out);
  // "Brimlet UI: http://127.0.0.1:<port>/#token=<token>"
  auto at = line.find("127.0.0.1:");
  if (at == std::string::npos) throw std::runtime_error("brimlet did not start: " + line);
  http_port_ = static_cast<unsigned short>(std::stoi(line.substr(at + 10)));
}

EngineProcess::~EngineProcess() {
  stop(pid_);
  std::error_code ignored;
  std::filesystem::remove_all(data_dir_, ignored);
}

std::string EngineProcess::call(const std::string& command, const std::string& json_args) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(http_port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot reach brimlet");
  }
  auto host = "127.0.0.1:" + std::to_string(http_port_);
  std::string request = "POST /api/" + command + " HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " +
                        std::string(kToken) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json_args.size()) +
                        "\r\nConnection: close\r\n\r\n" + json_args;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) response.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  auto body = response.find("\r\n\r\n");
  if (response.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos)
    throw std::runtime_error(command + " failed: " + response);
  return response.substr(body + 4);
}

unsigned short free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

long resident_kb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return 0;
}

double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces: utime is the 14th field.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  unsigned long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

SlaveProcess::SlaveProcess(const std::string& which, int threads) {
  if (which == "engine") {
    engine_ = std::make_unique<EngineProcess>();
    port_ = free_port();
    engine_->call("slave_start", R"({"config": {"bind_addr": "127.0.0.1", "port": )" + std::to_string(port_) +
                                     R"(, "unit_id": 1, "register_count": 65535}})");
    return;
  }
  if (which != "own" && which != "libmodbus") throw std::runtime_error("unknown slave " + which);
  std::string program = which == "own" ? BRIMLET_BENCH_SERVER : BRIMLET_LIBMODBUS_PEER;
  int out = -1;
  // The libmodbus peer's third argument is its register count, ours the number of threads.
  std::vector<std::string> argv = {program, "tcp-server", "0"};
  if (which == "own") argv.push_back(std::to_string(threads));
  pid_ = spawn(std::move(argv), out);
  auto line = read_line(out);
  ::close(out);
  if (line.rfind("port ", 0) != 0) throw std::runtime_error(program + " did not start: " + line);
  port_ = static_cast<unsigned short>(std::stoi(line.substr(5)));
}

SlaveProcess::~SlaveProcess() { stop(pid_); }

Summary summarise(std::vector<std::int64_t>& samples) {
  Summary s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.median_us = static_cast<double>(samples[samples.size() / 2]) / 1000.0;
  s.p99_us = static_cast<double>(samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]) / 1000.0;
  return s;
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return argv[i + 1];
  return fallback;
}

}  // namespace brimlet::bench
