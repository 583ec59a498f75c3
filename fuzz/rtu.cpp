// The RTU stream decoder, as a server (requests) and as a client (responses) would run it, with silence
// after the last byte, and the PDU decoders behind it.

#include <cstdlib>

#include "check_pdu.hpp"
#include "modbus/rtu_frame.hpp"

namespace {

void receive(std::span<const std::uint8_t> bytes, brimlet::modbus::RtuSide side) {
  using namespace brimlet::modbus;
  while (!bytes.empty()) {
    auto decoded = decode_rtu(bytes, side);
    if (decoded.status == DecodeStatus::incomplete) decoded = decode_rtu_at_silence(bytes, side);
    if (decoded.status == DecodeStatus::incomplete || decoded.consumed == 0 || decoded.consumed > bytes.size())
      std::abort();
    if (decoded.status == DecodeStatus::complete) {
      if (decoded.consumed < kMinRtuFrame || decoded.consumed > kMaxRtuFrame) std::abort();
      fuzz::check_pdu(decoded.frame.pdu);
    }
    bytes = bytes.subspan(decoded.consumed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  receive(bytes, brimlet::modbus::RtuSide::request);
  receive(bytes, brimlet::modbus::RtuSide::response);
  return 0;
}
