#pragma once

// Turns the bytes of a serial line into RTU frames, for the master and the slave loops alike: frames end
// at their expected length, or at 3.5 characters of silence when the length is unknown; a bad CRC drops
// one byte, silence drops an unfinished frame. Private to the client and server.

#include <boost/asio/steady_timer.hpp>

#include "modbus/rtu_frame.hpp"
#include "modbus/rx_buffer.hpp"
#include "modbus/transport.hpp"

namespace brimlet::modbus::detail {

class RtuReceiver {
 public:
  RtuReceiver(ByteStream& stream, RtuSide side, unsigned baud);

  // The next whole frame among the bytes received so far, or incomplete. The frame's view is valid
  // until the next call of fill().
  RtuDecode poll();
  // Waits for more bytes, or for silence after a partial frame.
  boost::asio::awaitable<boost::system::error_code> fill();
  // Forgets what was received, including what the system holds for the stream.
  void discard();

 private:
  ByteStream& stream_;
  RtuSide side_;
  boost::asio::steady_timer::duration silence_;
  boost::asio::steady_timer timer_;
  RxBuffer rx_{1024};
  bool silence_seen_ = false;
};

}  // namespace brimlet::modbus::detail
