#include "engine/logger/disk_sync.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brimlet {
namespace {

// A sync of one file costs about as much as a sync of the whole file system, so past a few files one
// syncfs does the round.
constexpr std::size_t kFilesForOneSync = 4;

}  // namespace

DiskSync::DiskSync(std::function<void(const std::string&)> failed, std::chrono::milliseconds round)
    : failed_(std::move(failed)), round_(round), thread_([this] { run(); }) {}

DiskSync::~DiskSync() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void DiskSync::request(std::shared_ptr<const UniqueFd> file) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (std::find(pending_.begin(), pending_.end(), file) != pending_.end()) return;
    first = pending_.empty();
    pending_.push_back(std::move(file));
  }
  // Only the first file of a round wakes the thread: later ones join the round it already waits for,
  // so a row does not cost a wake-up.
  if (first) wake_.notify_one();
}

void DiskSync::run() {
  std::vector<std::shared_ptr<const UniqueFd>> round;
  auto next_round = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !pending_.empty(); });
      // Rows that come in while the round waits its turn are synced with it.
      wake_.wait_until(lock, next_round, [this] { return ending_; });
      if (pending_.empty()) return;  // ending, with nothing left to sync
      round.swap(pending_);
    }
    next_round = std::chrono::steady_clock::now() + round_;
    int failed = 0;
    if (round.size() > kFilesForOneSync) {
      if (::syncfs(round.front()->get()) != 0) failed = errno;
    } else {
      for (const auto& file : round)
        if (::fsync(file->get()) != 0) failed = errno;
    }
    if (failed && failed_) failed_(std::string("sync: ") + std::strerror(failed));
    round.clear();
  }
}

}  // namespace brimlet
