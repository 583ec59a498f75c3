#include "engine/core/dev_log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace brimlet {
namespace {
std::atomic<bool> enabled{false};
}

void set_dev_log_enabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

bool dev_log_enabled() { return enabled.load(std::memory_order_relaxed); }

void dev_log_line(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "[brimlet] %s\n", line.c_str());
}

}  // namespace brimlet
