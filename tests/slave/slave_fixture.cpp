#include "tests/slave/slave_fixture.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace brimlet::slave_test {

unsigned short free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

json slave_config(unsigned short port, std::uint16_t registers) {
  return {{"config", {{"bind_addr", "127.0.0.1"}, {"port", port}, {"unit_id", 1}, {"register_count", registers}}}};
}

unsigned short start_tcp_slave(EngineHarness& engine, std::uint16_t registers) {
  auto port = free_port();
  auto reply = engine.call("slave_start", slave_config(port, registers));
  EXPECT_EQ(reply.status, Reply::Status::ok) << reply.error;
  return port;
}

std::vector<std::string> log_messages(EngineHarness& engine) {
  std::vector<std::string> out;
  for (const auto& e : engine.events("slave-log")) out.push_back(e["message"]);
  return out;
}

std::vector<std::string> wait_log_messages(EngineHarness& engine, std::size_t count) {
  engine.wait_events("slave-log", count);
  return log_messages(engine);
}

bool wait_for_message(EngineHarness& engine, const std::string& message) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  for (std::size_t seen = 0; std::chrono::steady_clock::now() < deadline;) {
    auto messages = log_messages(engine);
    for (; seen < messages.size(); ++seen)
      if (messages[seen] == message) return true;
    engine.wait_events("slave-log", seen + 1, 100ms);
  }
  return false;
}

Poller::Poller(const std::string& target, std::vector<std::uint16_t> expected) : expected_(std::move(expected)) {
  if (target.rfind("tcp:", 0) == 0) {
    ctx_ = modbus_new_tcp("127.0.0.1", std::stoi(target.substr(4)));
  } else {
    ctx_ = modbus_new_rtu(target.c_str(), 115200, 'N', 8, 1);
    modbus_set_slave(ctx_, 1);
  }
  // Generous: a loaded machine must not pass for a lost read.
  modbus_set_response_timeout(ctx_, 3, 0);
  if (modbus_connect(ctx_) != 0) throw std::runtime_error("poller cannot connect to " + target);
  thread_ = std::thread([this] { run(); });
}

Poller::~Poller() { stop(); }

void Poller::run() {
  std::vector<std::uint16_t> words(expected_.size());
  while (!stopping_) {
    int n = modbus_read_registers(ctx_, 0, static_cast<int>(words.size()), words.data());
    if (n == static_cast<int>(words.size()) && words == expected_) {
      ++good_;
    } else {
      ++lost_;
    }
  }
}

bool Poller::advance(std::size_t n) {
  auto target = good_ + n;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (good_ < target) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::size_t Poller::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (ctx_ != nullptr) {
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
  }
  return lost_;
}

int open_raw(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

}  // namespace brimlet::slave_test
