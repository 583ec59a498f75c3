#include "modbus/mbap.hpp"

#include "modbus/bytes.hpp"

namespace brimlet::modbus {

MbapDecode decode_mbap(std::span<const std::uint8_t> bytes) {
  using detail::load_be16;
  // Offsets: transaction 0, protocol 2, length 4, unit 6.
  if (bytes.size() >= 3 && bytes[2] != 0) return {DecodeStatus::malformed, {}, 0, FrameError::mbap_protocol_id};
  if (bytes.size() >= 4 && bytes[3] != 0) return {DecodeStatus::malformed, {}, 0, FrameError::mbap_protocol_id};
  if (bytes.size() < 6) return {};
  std::size_t length = load_be16(&bytes[4]);
  if (length < 2 || length > kMaxPduSize + 1) return {DecodeStatus::malformed, {}, 0, FrameError::mbap_length};
  std::size_t total = kMbapHeaderSize - 1 + length;
  if (bytes.size() < total) return {};
  MbapFrame frame{load_be16(&bytes[0]), bytes[6], bytes.subspan(kMbapHeaderSize, length - 1)};
  return {DecodeStatus::complete, frame, total, FrameError::none};
}

void write_mbap_header(std::span<std::uint8_t> out, std::uint16_t transaction, std::uint8_t unit,
                       std::size_t pdu_size) {
  detail::store_be16(&out[0], transaction);
  detail::store_be16(&out[2], 0);
  detail::store_be16(&out[4], static_cast<std::uint16_t>(pdu_size + 1));
  out[6] = unit;
}

}  // namespace brimlet::modbus
