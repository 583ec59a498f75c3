#pragma once

// Replaces an executable atomically: the new content goes into a temporary file in the same
// folder (so that the final rename stays on one file system), is flushed to disk, gets the old
// file's permission bits, and is renamed over the old name. A process running the old file keeps
// running it; the next start runs the new one. Until commit, nothing at the target changes, and a
// replacement that is dropped removes its temporary file.
//
// Thread safety: one object belongs to one thread at a time.

#include <filesystem>
#include <span>

#include "engine/core/result.hpp"

namespace brimlet::update {

class ExecutableReplacement {
 public:
  // Refuses a target that is not a regular file or that this process may not replace.
  static Result<ExecutableReplacement> begin(const std::filesystem::path& target);

  ExecutableReplacement(ExecutableReplacement&& other) noexcept;
  ExecutableReplacement& operator=(ExecutableReplacement&&) = delete;
  ~ExecutableReplacement();

  const std::filesystem::path& temp_path() const { return temp_; }
  Status write(std::span<const char> bytes);
  // Makes the written content durable on disk; call before verifying what was written.
  Status flush();
  Status commit();

 private:
  ExecutableReplacement(std::filesystem::path target, std::filesystem::path temp, int fd, unsigned mode)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), mode_(mode) {}

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  unsigned mode_ = 0;
  bool committed_ = false;
};

}  // namespace brimlet::update
