#include "modbus/transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brimlet::modbus {

boost::asio::awaitable<boost::system::error_code> write_all(ByteStream& stream, std::span<const std::uint8_t> bytes) {
  boost::system::error_code ec;
  auto written = stream.write_now(bytes, ec);
  if (ec && ec != boost::asio::error::would_block) co_return ec;
  if (written == bytes.size()) co_return boost::system::error_code{};
  auto [async_ec, n] =
      co_await stream.async_write_all(bytes.subspan(written), boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return async_ec;
}

}  // namespace brimlet::modbus
