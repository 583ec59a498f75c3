#pragma once

// Data syncs on a thread of their own, so that a loop polling many devices never waits for the disk:
// a row is with the system once written (a crash of the process loses none), and on the disk after the
// round of syncs that follows. Rounds start at most once per `round` (a second by default), so a power
// cut loses at most the rows of the last second, and a hundred files cost one sync a second rather than
// a hundred; each file is synced once a round however often it was asked for.
//
// Thread safety: request() from any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/unique_fd.hpp"

namespace brimlet {

class DiskSync {
 public:
  // `failed` hears of a sync that failed (from the sync thread).
  explicit DiskSync(std::function<void(const std::string& error)> failed = {},
                    std::chrono::milliseconds round = std::chrono::seconds(1));
  // Syncs what was asked for, then ends the thread.
  ~DiskSync();
  DiskSync(const DiskSync&) = delete;
  DiskSync& operator=(const DiskSync&) = delete;

  void request(std::shared_ptr<const UniqueFd> file);

 private:
  void run();

  std::function<void(const std::string&)> failed_;
  std::chrono::milliseconds round_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<const UniqueFd>> pending_;  // guarded by mutex_
  bool ending_ = false;                                   // guarded by mutex_
  std::thread thread_;
};

}  // namespace brimlet
