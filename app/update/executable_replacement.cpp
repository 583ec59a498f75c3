#include "app/update/executable_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace brimlet::update {
namespace {

std::string errno_text() { return std::strerror(errno); }

Status writable(const std::filesystem::path& path, const std::string& what) {
  // The effective ids decide, as they will for the rename itself.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return fail("cannot install the update: " + what + " " + path.string() + " is not writable (" + errno_text() +
                ")");
  return success();
}

// Makes the rename itself durable. Best effort: once renamed, the update is in place for this boot
// whatever the flush says, and reporting a failure would wrongly suggest it was not installed.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<ExecutableReplacement> ExecutableReplacement::begin(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0)
    return fail("cannot install the update: " + target.string() + ": " + errno_text());
  if (!S_ISREG(info.st_mode)) return fail("cannot install the update: " + target.string() + " is not a regular file");
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (auto s = writable(folder, "the folder"); !s) return fail(s.error());
  if (auto s = writable(target, "the program file"); !s) return fail(s.error());

  // Hidden, and named after the target so that a leftover after a crash explains itself.
  std::string hidden_name = ".";
  hidden_name += target.filename().string();
  hidden_name += ".update-XXXXXX";
  std::string pattern = (folder / hidden_name).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return fail("cannot install the update: cannot create a file in " + folder.string() + " (" + errno_text() + ")");
  return ExecutableReplacement(target, std::filesystem::path(name.data()), fd, info.st_mode & 07777);
}

ExecutableReplacement::ExecutableReplacement(ExecutableReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      committed_(std::exchange(other.committed_, true)) {}

ExecutableReplacement::~ExecutableReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

Status ExecutableReplacement::write(std::span<const char> bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot write the update to " + temp_.string() + ": " + errno_text());
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return success();
}

Status ExecutableReplacement::flush() {
  if (::fsync(fd_) != 0) return fail("cannot flush the update to disk: " + errno_text());
  return success();
}

Status ExecutableReplacement::commit() {
  if (::fchmod(fd_, mode_) != 0) return fail("cannot set the permissions of the update: " + errno_text());
  if (auto s = flush(); !s) return s;
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    return fail("cannot replace " + target_.string() + ": " + errno_text());
  committed_ = true;
  auto folder = target_.parent_path();
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return success();
}

}  // namespace brimlet::update
