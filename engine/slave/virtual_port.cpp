#include "engine/slave/virtual_port.hpp"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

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

}  // namespace brimlet
