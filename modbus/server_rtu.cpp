#include "modbus/server_rtu.hpp"

#include <array>

#include "modbus/rtu_receiver.hpp"

namespace brimlet::modbus {

boost::asio::awaitable<boost::system::error_code> serve_rtu(std::unique_ptr<ByteStream> stream, Service service,
                                                            unsigned baud) {
  detail::RtuReceiver rx(*stream, RtuSide::request, baud);
  std::array<std::uint8_t, kMaxPduSize> pdu;
  std::array<std::uint8_t, kMaxRtuFrame> frame;
  for (;;) {
    auto decoded = rx.poll();
    if (decoded.status != DecodeStatus::complete) {
      if (auto ec = co_await rx.fill()) co_return ec;
      continue;
    }
    auto address = decoded.frame.address;
    auto size = answer(service, decoded.frame.pdu, pdu);
    if (address == 0) continue;  // a broadcast: served, never answered
    auto frame_size = encode_rtu(address, std::span(pdu).first(size), frame);
    if (auto ec = co_await write_all(*stream, std::span(frame).first(frame_size))) co_return ec;
  }
}

}  // namespace brimlet::modbus
