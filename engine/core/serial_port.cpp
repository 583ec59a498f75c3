#include "engine/core/serial_port.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

namespace brimlet {

namespace asio = boost::asio;

namespace {

Status apply_line_settings(asio::serial_port& port, const LineSettings& s) {
  using sp = asio::serial_port_base;
  const auto parity = s.parity == RtuParity::odd    ? sp::parity::odd
                      : s.parity == RtuParity::even ? sp::parity::even
                                                    : sp::parity::none;
  boost::system::error_code ec;
  port.set_option(sp::baud_rate(s.baud_rate), ec);
  if (!ec) port.set_option(sp::character_size(s.data_bits), ec);
  if (!ec) port.set_option(sp::stop_bits(s.stop_bits == 2 ? sp::stop_bits::two : sp::stop_bits::one), ec);
  if (!ec) port.set_option(sp::parity(parity), ec);
  if (!ec) port.set_option(sp::flow_control(sp::flow_control::none), ec);
  if (ec) return fail(ec.message());
  return success();
}

}  // namespace

Result<asio::serial_port> open_serial_port(const asio::any_io_executor& executor, const std::string& path,
                                           const LineSettings& s) {
  asio::serial_port port(executor);
  boost::system::error_code ec;
  port.open(path, ec);
  if (ec) return fail(ec.message());
  const int fd = port.native_handle();
  // TIOCEXCL refuses later opens of the device; the advisory lock also keeps out processes that
  // would bypass it (root) but respect locks.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(std::strerror(errno == EWOULDBLOCK ? EBUSY : errno));
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(std::strerror(errno));

  if (auto applied = apply_line_settings(port, s); !applied) return fail(applied.error());
  return port;
}

Result<asio::serial_port> open_serial_port_read_only(const asio::any_io_executor& executor, const std::string& path,
                                                     const LineSettings& s) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
  if (!fd) return fail(std::strerror(errno));
  termios raw{};
  if (::tcgetattr(fd.get(), &raw) != 0) return fail(std::strerror(errno));
  ::cfmakeraw(&raw);
  raw.c_cflag |= CREAD | CLOCAL;
  if (::tcsetattr(fd.get(), TCSANOW, &raw) != 0) return fail(std::strerror(errno));
  asio::serial_port port(executor);
  boost::system::error_code ec;
  port.assign(fd.get(), ec);
  if (ec) return fail(ec.message());
  fd.release();
  if (auto applied = apply_line_settings(port, s); !applied) return fail(applied.error());
  return port;
}

Result<asio::posix::stream_descriptor> adopt_descriptor(const asio::any_io_executor& executor, UniqueFd fd) {
  asio::posix::stream_descriptor descriptor(executor);
  boost::system::error_code ec;
  descriptor.assign(fd.get(), ec);
  if (ec) return fail(ec.message());  // `fd` still owns the descriptor and closes it
  fd.release();
  return descriptor;
}

}  // namespace brimlet
