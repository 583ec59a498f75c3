#include <algorithm>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "modbus/bytes.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {
namespace {

using detail::load_be16;

constexpr std::uint16_t kCoilOn = 0xFF00;

ResponseError malformed(std::string text) { return {ResponseFault::malformed, std::move(text)}; }
ResponseError foreign(std::string text) { return {ResponseFault::foreign, std::move(text)}; }

std::string counted(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Function, byte count, data (application protocol, sections 6.1-6.4). The byte count must be exactly
// what the quantity asked for: a shorter answer has no values for the tags at its end, a longer one
// belongs to another request.
ResponseDecode decode_read_bits(const ReadBits& sent, std::span<const std::uint8_t> pdu) {
  if (pdu.size() < 2 || pdu.size() != 2u + pdu[1])
    return malformed("Answer of " + counted(pdu.size(), "byte") + " does not match its byte count");
  const std::size_t byte_count = pdu[1];
  const std::size_t expected = (sent.quantity + 7u) / 8u;
  if (byte_count != expected)
    return foreign("Answer has " + counted(byte_count, "byte") + " of bits, asked for " +
                   counted(sent.quantity, "bit") + " (" + counted(expected, "byte") + ")");
  return Response{ReadBitsResponse{sent.function, Bits::from_packed(pdu.subspan(2), sent.quantity)}};
}

ResponseDecode decode_read_registers(const ReadRegisters& sent, std::span<const std::uint8_t> pdu) {
  if (pdu.size() < 2 || pdu.size() != 2u + pdu[1])
    return malformed("Answer of " + counted(pdu.size(), "byte") + " does not match its byte count");
  const std::size_t byte_count = pdu[1];
  if (byte_count % 2) return malformed("Answer has an odd byte count (" + std::to_string(byte_count) + ")");
  if (byte_count / 2 != sent.quantity)
    return foreign("Answer has " + counted(byte_count / 2, "register") + ", asked for " +
                   std::to_string(sent.quantity));
  ReadRegistersResponse response{sent.function, {}};
  for (std::size_t i = 0; i < byte_count / 2; ++i) response.values.push_back(load_be16(&pdu[2 + 2 * i]));
  return Response{std::move(response)};
}

std::string hex16(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// Writes answer with an echo of address and value or quantity (sections 6.5, 6.6, 6.11, 6.12).
ResponseDecode check_echo(std::span<const std::uint8_t> pdu, std::uint16_t address, std::uint16_t field,
                          const char* field_name, Response response) {
  if (pdu.size() != 5) return malformed("Answer of " + counted(pdu.size(), "byte") + " to a write, expected 5");
  const auto echoed_address = load_be16(&pdu[1]);
  const auto echoed_field = load_be16(&pdu[3]);
  if (echoed_address != address)
    return foreign("Answer echoes address " + std::to_string(echoed_address) + ", sent " + std::to_string(address));
  if (echoed_field != field) {
    const bool quantity = std::string_view(field_name) == "quantity";
    return foreign(std::string("Answer echoes ") + field_name + " " +
                   (quantity ? std::to_string(echoed_field) : hex16(echoed_field)) + ", sent " +
                   (quantity ? std::to_string(field) : hex16(field)));
  }
  return response;
}

}  // namespace

ResponseDecode decode_response(const Request& sent, std::span<const std::uint8_t> pdu) {
  if (pdu.empty()) return malformed("Empty answer");
  auto expected = function_of(sent);
  if (pdu[0] == (expected | 0x80) && expected < 0x80) {
    if (pdu.size() != 2) return malformed("Exception answer of " + counted(pdu.size(), "byte") + ", expected 2");
    return static_cast<ExceptionCode>(pdu[1]);
  }
  if (pdu[0] != expected)
    return foreign("Answer is for function " + std::to_string(pdu[0] & 0x7F) + ", sent function " +
                   std::to_string(expected));
  return std::visit(
      [&](const auto& r) -> ResponseDecode {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ReadBits>) {
          return decode_read_bits(r, pdu);
        } else if constexpr (std::is_same_v<T, ReadRegisters>) {
          return decode_read_registers(r, pdu);
        } else if constexpr (std::is_same_v<T, WriteSingleCoil>) {
          return check_echo(pdu, r.address, r.value ? kCoilOn : 0, "value", WriteSingleCoilResponse{r.address, r.value});
        } else if constexpr (std::is_same_v<T, WriteSingleRegister>) {
          return check_echo(pdu, r.address, r.value, "value", WriteSingleRegisterResponse{r.address, r.value});
        } else if constexpr (std::is_same_v<T, WriteMultipleCoils> || std::is_same_v<T, WriteMultipleRegisters>) {
          auto quantity = static_cast<std::uint16_t>(r.values.size());
          auto function = static_cast<FunctionCode>(expected);
          return check_echo(pdu, r.address, quantity, "quantity", WriteMultipleResponse{function, r.address, quantity});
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
