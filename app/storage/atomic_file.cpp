#include "app/storage/atomic_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace brimlet {
namespace {

Failure failure(const std::string& what, const std::filesystem::path& path, int error) {
  return fail("cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

// Closes on scope exit; the temporary file is removed unless it was renamed into place.
struct TempFile {
  int fd = -1;
  std::string path;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// mkostemp's six characters, in place of "XXXXXX".
constexpr std::size_t kTemporarySuffix = 6;

bool is_temporary_of(const std::string& name, const std::string& file_name) {
  if (name.size() != file_name.size() + 1 + kTemporarySuffix || !name.starts_with(file_name + ".")) return false;
  return std::all_of(name.end() - kTemporarySuffix, name.end(), [](unsigned char c) { return std::isalnum(c); });
}

}  // namespace

std::size_t remove_stale_temporaries(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string file_name = path.filename().string();
  std::size_t removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec) || !is_temporary_of(entry.path().filename().string(), file_name)) continue;
    if (std::filesystem::remove(entry.path(), entry_ec)) ++removed;
  }
  return removed;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  TempFile temp;
  std::string pattern = path.string() + ".XXXXXX";
  temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (temp.fd < 0) return failure("create a temporary file in", dir, errno);
  temp.path = pattern;

  std::size_t written = 0;
  while (written < contents.size()) {
    ssize_t n = ::write(temp.fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("write", temp.path, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(temp.fd) != 0) return failure("flush", temp.path, errno);
  int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) return failure("close", temp.path, errno);

  if (::rename(temp.path.c_str(), path.c_str()) != 0) return failure("replace", path, errno);
  temp.keep = true;

  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return failure("open", dir, errno);
  int sync_result = ::fsync(dir_fd);
  int sync_error = errno;
  ::close(dir_fd);
  if (sync_result != 0) return failure("flush", dir, sync_error);
  return success();
}

}  // namespace brimlet
