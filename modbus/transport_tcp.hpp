#pragma once

// A ByteStream over a connected TCP socket. TCP_NODELAY is always set: Modbus frames are small and
// each one waits for an answer.

#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "modbus/transport.hpp"

namespace brimlet::modbus {

std::unique_ptr<ByteStream> make_tcp_stream(boost::asio::ip::tcp::socket socket);

}  // namespace brimlet::modbus
