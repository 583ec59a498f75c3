#include "support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "modbus/mbap.hpp"
#include "modbus/rtu_frame.hpp"

extern char** environ;

namespace brimlet::modbus::test {

IoThread::IoThread() : work_(io.get_executor()), thread_([this] { io.run(); }) {}

IoThread::~IoThread() {
  io.stop();
  thread_.join();
}

Subprocess::Subprocess(const std::vector<std::string>& argv, bool separate_errors) {
  int pipe_fds[2], error_fds[2] = {-1, -1};
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (separate_errors && ::pipe2(error_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (separate_errors) posix_spawn_file_actions_adddup2(&actions, error_fds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_ = pipe_fds[0];
  if (separate_errors) ::close(error_fds[1]);
  err_ = error_fds[0];
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Subprocess::~Subprocess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

std::string Subprocess::read_line(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      auto line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[256];
    auto n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Subprocess::read_all() {
  std::string out = std::move(pending_);
  char chunk[4096];
  for (ssize_t n; (n = ::read(out_, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
  return out;
}

int Subprocess::wait() {
  if (status_) return *status_;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return *status_;
}

void Subprocess::signal(int number) {
  if (pid_ > 0) ::kill(pid_, number);
}

void Subprocess::close_output() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

std::optional<int> Subprocess::wait_for(std::chrono::milliseconds limit) {
  // A process that ends closes its output: wait for that end, keeping what it wrote before it.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_ && out_ < 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      ::usleep(10'000);
    }
  }
  while (!status_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    auto n = ::read(out_, chunk, sizeof chunk);
    if (n > 0) {
      pending_.append(chunk, static_cast<std::size_t>(n));
    } else {
      wait();
    }
  }
  return status_;
}

std::string Subprocess::error_output() {
  std::string out;
  char chunk[4096];
  for (ssize_t n; err_ >= 0 && (n = ::read(err_, chunk, sizeof chunk)) > 0;)
    out.append(chunk, static_cast<std::size_t>(n));
  return out;
}

Pty::Pty() {
  char name[128];
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  path = name;
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
}

Pty::~Pty() {
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
}

void send_bytes(int fd, const Bytes& bytes) {
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("send failed");
}

void write_fd(int fd, const Bytes& bytes) {
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write failed");
}

Bytes recv_bytes(int fd, std::size_t n, std::chrono::milliseconds limit) {
  Bytes out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (out.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    std::uint8_t chunk[512];
    auto got = ::read(fd, chunk, std::min(sizeof chunk, n - out.size()));
    if (got <= 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

bool closed_without_answer(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  std::uint8_t byte;
  auto n = ::recv(fd, &byte, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

Bytes mbap(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
  Bytes frame(kMbapHeaderSize);
  write_mbap_header(frame, transaction, unit, pdu.size());
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  return frame;
}

Bytes rtu(std::uint8_t address, const Bytes& pdu) {
  Bytes frame(kMaxRtuFrame);
  frame.resize(encode_rtu(address, pdu, frame));
  return frame;
}

Bytes read_request_pdu(std::uint8_t function, std::uint16_t address, std::uint16_t quantity) {
  return {function, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
          static_cast<std::uint8_t>(quantity >> 8), static_cast<std::uint8_t>(quantity)};
}

Bytes registers_pdu(std::uint8_t function, const std::vector<std::uint16_t>& values) {
  Bytes pdu{function, static_cast<std::uint8_t>(values.size() * 2)};
  for (auto v : values) {
    pdu.push_back(static_cast<std::uint8_t>(v >> 8));
    pdu.push_back(static_cast<std::uint8_t>(v));
  }
  return pdu;
}

namespace {
constexpr std::size_t kMapSize = 1000;
}  // namespace

TestMap::TestMap() : holding_(kMapSize), input_(kMapSize), coils_(kMapSize), discrete_(kMapSize) {
  for (std::size_t i = 0; i < kMapSize; ++i) {
    holding_[i] = static_cast<std::uint16_t>(1000 + i);
    input_[i] = static_cast<std::uint16_t>(2000 + i);
    coils_[i] = i % 3 == 0;
    discrete_[i] = i % 2 == 1;
  }
}

Service TestMap::service() {
  return [this](const Request& request) { return serve(request); };
}

std::uint16_t TestMap::holding(std::size_t i) {
  std::lock_guard lock(mutex_);
  return holding_[i];
}

bool TestMap::coil(std::size_t i) {
  std::lock_guard lock(mutex_);
  return coils_[i];
}

ServiceReply TestMap::serve(const Request& request) {
  std::lock_guard lock(mutex_);
  auto fits = [](std::size_t address, std::size_t count) { return address + count <= kMapSize; };
  constexpr auto kBadAddress = ExceptionCode::illegal_data_address;
  if (auto* r = std::get_if<ReadBits>(&request)) {
    if (!fits(r->address, r->quantity)) return kBadAddress;
    auto& bits = r->function == FunctionCode::read_coils ? coils_ : discrete_;
    ReadBitsResponse response{r->function, {}};
    for (std::size_t i = 0; i < r->quantity; ++i) response.values.push_back(bits[r->address + i]);
    return Response{response};
  }
  if (auto* r = std::get_if<ReadRegisters>(&request)) {
    if (!fits(r->address, r->quantity)) return kBadAddress;
    auto& words = r->function == FunctionCode::read_holding_registers ? holding_ : input_;
    ReadRegistersResponse response{r->function, {}};
    for (std::size_t i = 0; i < r->quantity; ++i) response.values.push_back(words[r->address + i]);
    return Response{response};
  }
  if (auto* r = std::get_if<WriteSingleCoil>(&request)) {
    if (!fits(r->address, 1)) return kBadAddress;
    coils_[r->address] = r->value;
    return Response{WriteSingleCoilResponse{r->address, r->value}};
  }
  if (auto* r = std::get_if<WriteSingleRegister>(&request)) {
    if (!fits(r->address, 1)) return kBadAddress;
    holding_[r->address] = r->value;
    return Response{WriteSingleRegisterResponse{r->address, r->value}};
  }
  if (auto* r = std::get_if<WriteMultipleCoils>(&request)) {
    if (!fits(r->address, r->values.size())) return kBadAddress;
    for (std::size_t i = 0; i < r->values.size(); ++i) coils_[r->address + i] = r->values[i];
    return Response{WriteMultipleResponse{FunctionCode::write_multiple_coils, r->address,
                                          static_cast<std::uint16_t>(r->values.size())}};
  }
  if (auto* r = std::get_if<WriteMultipleRegisters>(&request)) {
    if (!fits(r->address, r->values.size())) return kBadAddress;
    std::copy(r->values.begin(), r->values.end(), holding_.begin() + r->address);
    return Response{WriteMultipleResponse{FunctionCode::write_multiple_registers, r->address,
                                          static_cast<std::uint16_t>(r->values.size())}};
  }
  return ExceptionCode::illegal_function;
}

}  // namespace brimlet::modbus::test
