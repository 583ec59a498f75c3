#pragma once

// Shared by the benchmark programs: starting a slave program, and summarising round trips.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace brimlet::bench {

// A slave program run for the length of a benchmark: "libmodbus" (tests/peers) or "own"
// (brimlet_bench_server, its io_context run by `threads` threads), listening on 127.0.0.1 at a port of
// its choosing.
class SlaveProcess {
 public:
  explicit SlaveProcess(const std::string& which, int threads = 1);
  ~SlaveProcess();
  unsigned short port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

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
