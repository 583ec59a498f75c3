#pragma once

// Helpers for the protocol tests: running coroutines, peer processes, pseudo-terminals, raw sockets,
// and a small register map served the same way as the libmodbus peer's.

#include <sys/types.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modbus/server.hpp"
#include "tests/support/posix_io.hpp"

namespace brimlet::modbus::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Runs `task` on `io` until it has finished and returns its result. Other work (a client's deadline
// timer) may stay queued.
template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); },
      [&](std::exception_ptr e) {
        error = e;
        done = true;
      });
  io.restart();
  while (!done) io.run_one();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// An io_context run by a thread of its own, for servers polled by blocking peers.
class IoThread {
 public:
  IoThread();
  ~IoThread();
  boost::asio::io_context io{1};

 private:
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

// A child process with its standard output on a pipe; terminated when this object goes.
// With `separate_errors`, standard error goes to a pipe of its own (error_output()); else it is inherited.
class Subprocess {
 public:
  explicit Subprocess(const std::vector<std::string>& argv, bool separate_errors = false);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // The next line of output without its newline; empty at end of output or after `limit`.
  std::string read_line(std::chrono::milliseconds limit = 10s);
  // All remaining output, then the exit status.
  std::string read_all();
  int wait();

  void signal(int number);
  // Closes the reading end of standard output, as a reader that goes away does: the process's next
  // write to it fails.
  void close_output();
  // The exit status once the process has ended (-1 when a signal ended it), waiting at most `limit`.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // With separate_errors: all the process wrote to standard error (call once it has ended).
  std::string error_output();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// A pseudo-terminal pair in raw mode; `path` names the terminal end.
struct Pty {
  Pty();
  ~Pty();
  int master = -1;
  int slave = -1;
  std::string path;
};

// Blocking loopback sockets for peers that misbehave on purpose. Reads give up after 5 s.
using brimlet::test_io::connect_loopback;
void send_bytes(int fd, const Bytes& bytes);
// Up to `n` bytes: fewer when the peer closes or nothing arrives for `limit`.
Bytes recv_bytes(int fd, std::size_t n, std::chrono::milliseconds limit = 5s);
// True when the peer closed the connection (or reset it) within `limit` without sending anything.
bool closed_without_answer(int fd, std::chrono::milliseconds limit = 5s);
void write_fd(int fd, const Bytes& bytes);

// Frames for raw peers.
Bytes mbap(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu);
Bytes rtu(std::uint8_t address, const Bytes& pdu);
Bytes read_request_pdu(std::uint8_t function, std::uint16_t address, std::uint16_t quantity);
Bytes registers_pdu(std::uint8_t function, const std::vector<std::uint16_t>& values);

// The register map of the libmodbus peer (tests/peers): 1000 of each kind; holding register i holds
// 1000 + i, input register i 2000 + i; coil i is on when i % 3 == 0, discrete input i when i is odd.
// Answers functions 1-6, 15 and 16; addresses beyond the map get exception 2.
class TestMap {
 public:
  TestMap();
  Service service();
  std::uint16_t holding(std::size_t i);
  bool coil(std::size_t i);

 private:
  ServiceReply serve(const Request& request);
  std::mutex mutex_;
  std::vector<std::uint16_t> holding_, input_;
  std::vector<bool> coils_, discrete_;
};

}  // namespace brimlet::modbus::test
