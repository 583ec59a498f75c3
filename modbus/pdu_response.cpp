#include <algorithm>
#include <type_traits>

#include "modbus/bytes.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {
namespace {

using detail::load_be16;

constexpr std::uint16_t kCoilOn = 0xFF00;

ResponseError malformed(std::string text) { return {ResponseFault::malformed, std::move(text)}; }
ResponseError foreign(std::string text) { return {ResponseFault::foreign, std::move(text)}; }

// Function, byte count, data (application protocol, sections 6.1-6.4).
ResponseDecode decode_read_bits(const ReadBits& sent, std::span<const std::uint8_t> pdu) {
  if (pdu.size() < 2 || pdu.size() != 2u + pdu[1])
    return malformed("read response of " + std::to_string(pdu.size()) + " bytes does not match its byte count");
  std::size_t byte_count = pdu[1];
  if (byte_count > (sent.quantity + 7u) / 8u) return foreign("read response carries more bits than requested");
  auto count = std::min<std::size_t>(sent.quantity, byte_count * 8);
  return Response{ReadBitsResponse{sent.function, Bits::from_packed(pdu.subspan(2), count)}};
}

ResponseDecode decode_read_registers(const ReadRegisters& sent, std::span<const std::uint8_t> pdu) {
  if (pdu.size() < 2 || pdu.size() != 2u + pdu[1])
    return malformed("read response of " + std::to_string(pdu.size()) + " bytes does not match its byte count");
  std::size_t byte_count = pdu[1];
  if (byte_count % 2) return malformed("odd byte count " + std::to_string(byte_count) + " in a register response");
  if (byte_count / 2 > sent.quantity) return foreign("read response carries more registers than requested");
  ReadRegistersResponse response{sent.function, {}};
  for (std::size_t i = 0; i < byte_count / 2; ++i) response.values.push_back(load_be16(&pdu[2 + 2 * i]));
  return Response{std::move(response)};
}

// Writes answer with an echo of address and value or quantity (sections 6.5, 6.6, 6.11, 6.12).
ResponseDecode check_echo(std::span<const std::uint8_t> pdu, std::uint16_t address, std::uint16_t field,
                          Response response) {
  if (pdu.size() != 5) return malformed("write response of " + std::to_string(pdu.size()) + " bytes, expected 5");
  if (load_be16(&pdu[1]) != address || load_be16(&pdu[3]) != field)
    return foreign("write response does not echo the request");
  return response;
}

}  // namespace

ResponseDecode decode_response(const Request& sent, std::span<const std::uint8_t> pdu) {
  if (pdu.empty()) return malformed("empty response");
  auto expected = function_of(sent);
  if (pdu[0] == (expected | 0x80) && expected < 0x80) {
    if (pdu.size() != 2) return malformed("exception response of " + std::to_string(pdu.size()) + " bytes");
    return static_cast<ExceptionCode>(pdu[1]);
  }
  if (pdu[0] != expected)
    return foreign("response to function " + std::to_string(pdu[0]) + ", expected " + std::to_string(expected));
  return std::visit(
      [&](const auto& r) -> ResponseDecode {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ReadBits>) {
          return decode_read_bits(r, pdu);
        } else if constexpr (std::is_same_v<T, ReadRegisters>) {
          return decode_read_registers(r, pdu);
        } else if constexpr (std::is_same_v<T, WriteSingleCoil>) {
          return check_echo(pdu, r.address, r.value ? kCoilOn : 0, WriteSingleCoilResponse{r.address, r.value});
        } else if constexpr (std::is_same_v<T, WriteSingleRegister>) {
          return check_echo(pdu, r.address, r.value, WriteSingleRegisterResponse{r.address, r.value});
        } else if constexpr (std::is_same_v<T, WriteMultipleCoils> || std::is_same_v<T, WriteMultipleRegisters>) {
          auto quantity = static_cast<std::uint16_t>(r.values.size());
          auto function = static_cast<FunctionCode>(expected);
          return check_echo(pdu, r.address, quantity, WriteMultipleResponse{function, r.address, quantity});
        } else {
          OtherResponse other{pdu[0], {}};
          other.data.assign(pdu.begin() + 1,
                            pdu.begin() + static_cast<std::ptrdiff_t>(std::min(pdu.size(), kMaxPduSize)));
          return Response{std::move(other)};
        }
      },
      sent);
}

std::size_t encode_response(const Response& response, std::span<std::uint8_t> out) {
  detail::Writer w(out, kMaxPduSize);
  w.u8(function_of(response));
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ReadBitsResponse>) {
          auto packed = r.values.packed();
          w.u8(static_cast<std::uint8_t>(packed.size()));
          w.bytes(packed);
        } else if constexpr (std::is_same_v<T, ReadRegistersResponse>) {
          w.u8(static_cast<std::uint8_t>(r.values.size() * 2));
          for (auto v : r.values) w.u16(v);
        } else if constexpr (std::is_same_v<T, WriteSingleCoilResponse>) {
          w.u16(r.address);
          w.u16(r.value ? kCoilOn : 0);
        } else if constexpr (std::is_same_v<T, WriteSingleRegisterResponse>) {
          w.u16(r.address);
          w.u16(r.value);
        } else if constexpr (std::is_same_v<T, WriteMultipleResponse>) {
          w.u16(r.address);
          w.u16(r.quantity);
        } else {
          w.bytes(r.data);
        }
      },
      response);
  return w.finish();
}

}  // namespace brimlet::modbus
