#pragma once

// The engine's slave driven by command name, as the interface drives it, and the masters that poll it:
// libmodbus on its own thread, mbpoll as a process, raw sockets and raw pseudo-terminal ends.

#include <gtest/gtest.h>
#include <modbus.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/modbus/support.hpp"
#include "tests/support/engine_harness.hpp"

namespace brimlet::slave_test {

using brimlet::testing::EngineHarness;
using nlohmann::json;
namespace mt = brimlet::modbus::test;
using mt::Bytes;
using namespace std::chrono_literals;

inline void expect_ok(const Reply& r) { ASSERT_EQ(r.status, Reply::Status::ok) << r.error; }

// A loopback port that was free a moment ago: slave_start does not report the port it bound, so the
// kernel is asked for one first.
unsigned short free_port();

json slave_config(unsigned short port, std::uint16_t registers);

// Starts a TCP slave on 127.0.0.1 with `registers` registers and returns its port.
unsigned short start_tcp_slave(EngineHarness& engine, std::uint16_t registers);

// The "message" of every "slave-log" event so far; the _wait form first waits for `count` of them.
std::vector<std::string> log_messages(EngineHarness& engine);
std::vector<std::string> wait_log_messages(EngineHarness& engine, std::size_t count);
// Waits until a "slave-log" event with exactly `message` arrived.
bool wait_for_message(EngineHarness& engine, const std::string& message);

// A well-behaved libmodbus master that reads the 10 registers at 0 back to back on a thread of its own
// and checks every answer against `expected`, until stop(). A read that fails or answers wrongly is lost.
class Poller {
 public:
  // `target`: "tcp:PORT" or a serial device path.
  Poller(const std::string& target, std::vector<std::uint16_t> expected);
  ~Poller();
  // Waits until `n` more reads succeeded (false after 10 s).
  bool advance(std::size_t n = 20);
  // Ends the loop; returns the number of reads lost.
  std::size_t stop();
  std::size_t good() const { return good_; }

 private:
  void run();
  modbus_t* ctx_ = nullptr;
  std::vector<std::uint16_t> expected_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> good_{0}, lost_{0};
  std::thread thread_;
};

// Opens a serial device path (the virtual port's terminal end) in raw mode for a raw peer.
int open_raw(const std::string& path);

}  // namespace brimlet::slave_test
