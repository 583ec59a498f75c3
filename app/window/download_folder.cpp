#include "app/window/download_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace brimlet {
namespace {

namespace fs = std::filesystem;

// Past this many taken names something other than earlier downloads is going on.
constexpr int kMaxNumberedName = 9999;

std::string numbered_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  // The number goes before the extension so the file still opens with the same program; a leading
  // dot (".env") starts a name, not an extension.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

}  // namespace

fs::path downloads_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr && *dir != '\0') return dir;
  return fs::path(g_get_home_dir()) / "Downloads";
}

std::string safe_download_name(std::string_view suggested) {
  auto slash = suggested.rfind('/');
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

Result<fs::path> reserve_download_file(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create the downloads folder " + folder.string() + ": " + ec.message());
  for (int n = 0; n <= kMaxNumberedName; ++n) {
    fs::path candidate = folder / numbered_name(name, n);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return fail("cannot create " + candidate.string() + ": " + std::strerror(errno));
  }
  return fail("no free name for " + std::string(name) + " in " + folder.string());
}

}  // namespace brimlet
