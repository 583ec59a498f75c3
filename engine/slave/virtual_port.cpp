#include "engine/slave/virtual_port.hpp"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "modbus/transport_serial.hpp"

namespace brimlet {

namespace {

// Device names are bytes; invalid UTF-8 becomes U+FFFD so that the path can travel as JSON text.
std::string lossy_utf8(const char* bytes) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p;) {
    unsigned c = *p;
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = n > 0;
    for (std::size_t k = 1; ok && k < n; ++k) ok = (p[k] >> 6) == 0x2;
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  return out;
}

}  // namespace

Result<PseudoTerminal> open_pseudo_terminal() {
  PseudoTerminal pty;
  pty.controlling.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.controlling) return fail(std::strerror(errno));
  if (::grantpt(pty.controlling.get()) != 0 || ::unlockpt(pty.controlling.get()) != 0) return fail(std::strerror(errno));
  char name[256];
  if (int rc = ::ptsname_r(pty.controlling.get(), name, sizeof name); rc != 0) return fail(std::strerror(rc));
  pty.terminal.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.terminal) return fail(std::strerror(errno));
  if (auto ec = modbus::set_raw_mode(pty.terminal.get())) return fail(ec.message());
  pty.path = lossy_utf8(name);
  return pty;
}

Status expose_terminal(const PseudoTerminal& pty, const TerminalAccess& access) {
  const auto failed = [](const std::string& what, int error) { return fail(what + ": " + std::strerror(error)); };
  if (access.group) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (int rc = ::getgrnam_r(access.group->c_str(), &entry, buffer.data(), buffer.size(), &found); rc != 0)
      return failed("cannot look up group " + *access.group, rc);
    if (found == nullptr) return fail("no group " + *access.group);
    if (::fchown(pty.terminal.get(), static_cast<uid_t>(-1), found->gr_gid) != 0)
      return failed("cannot give " + pty.path + " to group " + *access.group, errno);
  }
  if (access.mode && ::fchmod(pty.terminal.get(), static_cast<mode_t>(*access.mode)) != 0)
    return failed("cannot set the mode of " + pty.path, errno);
  if (access.link) {
    const std::string& link = *access.link;
    struct stat existing {};
    if (::lstat(link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode))
      return fail("cannot link " + link + " to " + pty.path + ": it exists and is not a symbolic link");
    // A new link beside the old one, renamed over it: a master never finds the path missing.
    const std::string fresh = link + ".new-" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(pty.path.c_str(), fresh.c_str()) != 0) return failed("cannot link " + link + " to " + pty.path, errno);
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
      const int error = errno;
      ::unlink(fresh.c_str());
      return failed("cannot link " + link + " to " + pty.path, error);
    }
  }
  return success();
}

void remove_terminal_link(const std::string& link, const std::string& target) {
  std::vector<char> points(4096);
  const ssize_t n = ::readlink(link.c_str(), points.data(), points.size());
  if (n > 0 && std::string(points.data(), static_cast<std::size_t>(n)) == target) ::unlink(link.c_str());
}

}  // namespace brimlet
