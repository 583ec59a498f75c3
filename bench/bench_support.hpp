#pragma once

// Shared by the benchmark programs: starting a slave program, and summarising round trips.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace brimlet::bench {

// Slave programs started from now on run on this CPU alone (through taskset); -1: where they inherit.
void pin_slaves_to_cpu(int cpu);

// Starts `argv` with its standard output on a pipe; returns the pid, and the pipe's reading end in
// `out_fd`. Descriptors without close-on-exec are inherited.
pid_t spawn(std::vector<std::string> argv, int& out_fd);
// One line from `fd`, without its newline.
std::string read_line(int fd);
// SIGTERM, then waits for the process.
void stop(pid_t pid);

// `brimlet --headless` on 127.0.0.1, driven through its HTTP API (POST /api/<command>), with a data
// directory of its own that goes with it.
class EngineProcess {
 public:
  static constexpr const char* kToken = "bench";

  EngineProcess();
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Runs a command; returns the response body ({"ok": ...} or {"error": ...}). Throws when the
  // command fails.
  std::string call(const std::string& command, const std::string& json_args);
  unsigned short http_port() const { return http_port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  unsigned short http_port_ = 0;
  std::string data_dir_;
};

// A slave run for the length of a benchmark, listening on 127.0.0.1 at a port of its choosing:
// "libmodbus" (tests/peers), "own" (brimlet_bench_server, its io_context run by `threads` threads), or
// "engine" (`brimlet --headless` with a TCP slave of 65,535 registers started by slave_start, its
// "slave-log" forwarder running; no interface attached).
class SlaveProcess {
 public:
  explicit SlaveProcess(const std::string& which, int threads = 1);
  ~SlaveProcess();
  unsigned short port() const { return port_; }
  pid_t pid() const { return engine_ ? engine_->pid() : pid_; }
  // The engine's interface server; 0 for the other slaves.
  unsigned short http_port() const { return engine_ ? engine_->http_port() : 0; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::unique_ptr<EngineProcess> engine_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (slave_start does not report the port it bound).
unsigned short free_port();

// VmRSS of a process in kB, from /proc; 0 when unreadable.
long resident_kb(pid_t pid, const char* field = "VmRSS:");
// CPU time a process has used (user and system, all its threads), from /proc; 0 when unreadable.
double cpu_seconds(pid_t pid);

struct Summary {
  std::size_t count = 0;
  double median_us = 0;
  double p99_us = 0;
};

// Sorts `samples` (nanoseconds).
Summary summarise(std::vector<std::int64_t>& samples);

inline std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "--name value" from the command line, or `fallback`.
std::string option(int argc, char** argv, const std::string& name, const std::string& fallback);

}  // namespace brimlet::bench
