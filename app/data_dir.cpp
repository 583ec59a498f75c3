#include "app/data_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brimlet {
namespace fs = std::filesystem;

Result<fs::path> default_data_dir() {
  // The XDG base directory specification ignores relative values.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return fs::path(xdg) / "brimlet";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr) home = pw->pw_dir;
  }
  if (home == nullptr || home[0] == '\0') return fail("cannot find a data directory: HOME is not set; use --data-dir");
  return fs::path(home) / ".config" / "brimlet";
}

Status prepare_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create data directory " + dir.string() + ": " + ec.message());
  if (!fs::is_directory(dir, ec)) return fail("data directory " + dir.string() + " is not a directory");

  std::string probe = (dir / ".write-test.XXXXXX").string();
  int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return fail("data directory " + dir.string() + " is not writable: " + std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return success();
}

}  // namespace brimlet
