#include "tests/fleet/simulator.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/posix_io.hpp"

namespace brimlet::fleet_test {

namespace {

std::string read_fd_to_end(int fd) {
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
  return out;
}

}  // namespace

Simulator::Simulator(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BRIMLET_EXECUTABLE, "simulate"};
  argv.insert(argv.end(), args.begin(), args.end());
  process_ = std::make_unique<modbus::test::Subprocess>(argv, true);
}

std::unique_ptr<Simulator> Simulator::command(const std::vector<std::string>& command) {
  std::unique_ptr<Simulator> s(new Simulator());
  s->process_ = std::make_unique<modbus::test::Subprocess>(command, true);
  return s;
}

std::vector<json> Simulator::read_until_ready(std::chrono::milliseconds limit) {
  std::vector<json> lines;
  for (;;) {
    auto line = read_line(limit);
    if (line.empty()) return {};
    lines.push_back(json::parse(line));
    if (lines.back()["event"] == "fleet-ready") return lines;
  }
}

unsigned short port_of(const json& ready_line) {
  auto address = ready_line["address"].get<std::string>();
  return static_cast<unsigned short>(std::stoul(address.substr(address.rfind(':') + 1)));
}

json call_wire(unsigned short port, const std::string& token, const std::string& name, const json& args) {
  int fd = brimlet::test_io::connect_loopback(port);
  if (fd < 0) throw std::runtime_error("cannot reach the wire");
  auto body = args.dump();
  auto request = "POST /api/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  auto response = read_fd_to_end(fd);
  ::close(fd);
  auto status = std::stoi(response.substr(response.find(' ') + 1, 3));
  auto reply = json::parse(response.substr(response.find("\r\n\r\n") + 4));
  reply["status"] = status;
  return reply;
}

bool port_is_free(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return free;
}

Finished run_program(const std::vector<std::string>& argv) {
  modbus::test::Subprocess process(argv, true);
  auto output = process.read_all();
  auto code = process.wait();
  return {code, output + process.error_output()};
}

}  // namespace brimlet::fleet_test
