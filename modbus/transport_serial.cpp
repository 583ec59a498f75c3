#include "modbus/transport_serial.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "modbus/asio_stream.hpp"

namespace brimlet::modbus {
namespace detail {

void set_descriptor_non_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::size_t write_descriptor_now(int fd, std::span<const std::uint8_t> bytes, boost::system::error_code& ec) {
  ec.clear();
  for (;;) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    ec = errno == EAGAIN ? boost::asio::error::would_block
                         : boost::system::error_code(errno, boost::system::system_category());
    return 0;
  }
}

void discard_descriptor_input(int fd) {
  ::tcflush(fd, TCIFLUSH);
  std::array<std::uint8_t, 512> scratch;
  int pending = 0;
  while (::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
    if (::read(fd, scratch.data(), scratch.size()) <= 0) break;
  }
}

}  // namespace detail

namespace {

template <class Stream>
class DescriptorStream final : public detail::AsioByteStream<Stream> {
 public:
  explicit DescriptorStream(Stream stream) : detail::AsioByteStream<Stream>(std::move(stream)) {
    if (this->stream_.is_open()) detail::set_descriptor_non_blocking(this->stream_.native_handle());
  }
  std::size_t write_available(std::span<const std::uint8_t> bytes, boost::system::error_code& ec) override {
    return detail::write_descriptor_now(this->stream_.native_handle(), bytes, ec);
  }
  void discard_input() override { detail::discard_descriptor_input(this->stream_.native_handle()); }
};

}  // namespace

std::unique_ptr<ByteStream> make_serial_stream(boost::asio::serial_port port) {
  return std::make_unique<DescriptorStream<boost::asio::serial_port>>(std::move(port));
}

std::unique_ptr<ByteStream> make_descriptor_stream(boost::asio::posix::stream_descriptor descriptor) {
  return std::make_unique<DescriptorStream<boost::asio::posix::stream_descriptor>>(std::move(descriptor));
}

boost::system::error_code set_raw_mode(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return {errno, boost::system::system_category()};
  ::cfmakeraw(&tio);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return {errno, boost::system::system_category()};
  return {};
}

}  // namespace brimlet::modbus
