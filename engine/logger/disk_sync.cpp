#include "engine/logger/disk_sync.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brimlet {

DiskSync::DiskSync(std::function<void(const std::string&)> failed)
    : failed_(std::move(failed)), thread_([this] { run(); }) {}

DiskSync::~DiskSync() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void DiskSync::request(std::shared_ptr<const UniqueFd> file) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(pending_.begin(), pending_.end(), file) != pending_.end()) return;
    pending_.push_back(std::move(file));
  }
  wake_.notify_one();
}

void DiskSync::run() {
  std::vector<std::shared_ptr<const UniqueFd>> round;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !pending_.empty(); });
      if (pending_.empty()) return;  // ending, with nothing left to sync
      round.swap(pending_);
    }
    for (const auto& file : round)
      if (::fsync(file->get()) != 0 && failed_) failed_(std::string("sync: ") + std::strerror(errno));
    round.clear();
  }
}

}  // namespace brimlet
