// The MBAP stream decoder and the PDU decoders behind it, fed arbitrary bytes.

#include "modbus/mbap.hpp"

#include <cstdlib>

#include "check_pdu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimlet::modbus;
  std::span<const std::uint8_t> bytes(data, size);
  for (;;) {
    auto decoded = decode_mbap(bytes);
    if (decoded.status != DecodeStatus::complete) break;
    if (decoded.consumed > bytes.size() || decoded.frame.pdu.empty() || decoded.frame.pdu.size() > kMaxPduSize ||
        decoded.frame.pdu.data() + decoded.frame.pdu.size() > bytes.data() + bytes.size())
      std::abort();
    fuzz::check_pdu(decoded.frame.pdu);
    bytes = bytes.subspan(decoded.consumed);
  }
  return 0;
}
