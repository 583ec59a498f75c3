#include "modbus/transport_tcp.hpp"

#include <array>

#include "modbus/asio_stream.hpp"

namespace brimlet::modbus {
namespace {

class TcpStream final : public detail::AsioByteStream<boost::asio::ip::tcp::socket> {
 public:
  explicit TcpStream(boost::asio::ip::tcp::socket socket) : AsioByteStream(std::move(socket)) {
    boost::system::error_code ignored;
    stream_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    // Only affects the synchronous write_some of write_now; asynchronous operations are unchanged.
    stream_.non_blocking(true, ignored);
  }

  std::size_t write_available(std::span<const std::uint8_t> bytes, boost::system::error_code& ec) override {
    return stream_.write_some(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  }

  void discard_input() override {
    boost::system::error_code ec;
    std::array<std::uint8_t, 512> scratch;
    while (stream_.available(ec) > 0 && !ec) stream_.read_some(boost::asio::buffer(scratch), ec);
  }
};

}  // namespace

std::unique_ptr<ByteStream> make_tcp_stream(boost::asio::ip::tcp::socket socket) {
  return std::make_unique<TcpStream>(std::move(socket));
}

}  // namespace brimlet::modbus
