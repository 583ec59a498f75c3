#include <type_traits>

#include "modbus/bytes.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {
namespace {

using detail::load_be16;

// Wire values of a single coil (application protocol, section 6.5).
constexpr std::uint16_t kCoilOn = 0xFF00;
constexpr std::uint16_t kCoilOff = 0x0000;

// Address + quantity may reach 65536 exactly (the last register is 65535), never pass it.
bool passes_address_space(std::uint16_t address, std::size_t quantity) { return address + quantity > 65536; }

RequestDecode decode_read(FunctionCode function, std::span<const std::uint8_t> pdu, std::uint16_t max_quantity) {
  if (pdu.size() != 5) return ExceptionCode::illegal_data_value;
  auto address = load_be16(&pdu[1]);
  auto quantity = load_be16(&pdu[3]);
  if (quantity == 0 || quantity > max_quantity) return ExceptionCode::illegal_data_value;
  if (passes_address_space(address, quantity)) return ExceptionCode::illegal_data_address;
  if (max_quantity == kMaxReadBits) return Request{ReadBits{function, address, quantity}};
  return Request{ReadRegisters{function, address, quantity}};
}

RequestDecode decode_write_single_coil(std::span<const std::uint8_t> pdu) {
  if (pdu.size() != 5) return ExceptionCode::illegal_data_value;
  auto value = load_be16(&pdu[3]);
  if (value != kCoilOn && value != kCoilOff) return ExceptionCode::illegal_data_value;
  return Request{WriteSingleCoil{load_be16(&pdu[1]), value == kCoilOn}};
}

RequestDecode decode_write_single_register(std::span<const std::uint8_t> pdu) {
  if (pdu.size() != 5) return ExceptionCode::illegal_data_value;
  return Request{WriteSingleRegister{load_be16(&pdu[1]), load_be16(&pdu[3])}};
}

// Function, address, quantity, byte count, then the values (application protocol, sections 6.11, 6.12).
RequestDecode decode_write_multiple(FunctionCode function, std::span<const std::uint8_t> pdu) {
  if (pdu.size() < 6) return ExceptionCode::illegal_data_value;
  auto address = load_be16(&pdu[1]);
  auto quantity = load_be16(&pdu[3]);
  std::size_t byte_count = pdu[5];
  bool coils = function == FunctionCode::write_multiple_coils;
  auto max_quantity = coils ? kMaxWriteCoils : kMaxWriteRegisters;
  std::size_t expected_bytes = coils ? (quantity + 7u) / 8u : quantity * 2u;
  if (quantity == 0 || quantity > max_quantity || byte_count != expected_bytes)
    return ExceptionCode::illegal_data_value;
  if (pdu.size() != 6 + byte_count) return ExceptionCode::illegal_data_value;
  if (passes_address_space(address, quantity)) return ExceptionCode::illegal_data_address;
  auto values = pdu.subspan(6);
  if (coils) return Request{WriteMultipleCoils{address, Bits::from_packed(values, quantity)}};
  WriteMultipleRegisters request{address, {}};
  for (std::size_t i = 0; i < quantity; ++i) request.values.push_back(load_be16(&values[2 * i]));
  return Request{std::move(request)};
}

}  // namespace

RequestDecode decode_request(std::span<const std::uint8_t> pdu) {
  if (pdu.empty() || pdu.size() > kMaxPduSize) return ExceptionCode::illegal_data_value;
  auto function = static_cast<FunctionCode>(pdu[0]);
  switch (function) {
    case FunctionCode::read_coils:
    case FunctionCode::read_discrete_inputs:
      return decode_read(function, pdu, kMaxReadBits);
    case FunctionCode::read_holding_registers:
    case FunctionCode::read_input_registers:
      return decode_read(function, pdu, kMaxReadRegisters);
    case FunctionCode::write_single_coil:
      return decode_write_single_coil(pdu);
    case FunctionCode::write_single_register:
      return decode_write_single_register(pdu);
    case FunctionCode::write_multiple_coils:
    case FunctionCode::write_multiple_registers:
      return decode_write_multiple(function, pdu);
  }
  OtherRequest other{pdu[0], {}};
  other.data.assign(pdu.begin() + 1, pdu.end());
  return Request{std::move(other)};
}

std::size_t encode_request(const Request& request, std::span<std::uint8_t> out) {
  detail::Writer w(out, kMaxPduSize);
  w.u8(function_of(request));
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ReadBits> || std::is_same_v<T, ReadRegisters>) {
          w.u16(r.address);
          w.u16(r.quantity);
        } else if constexpr (std::is_same_v<T, WriteSingleCoil>) {
          w.u16(r.address);
          w.u16(r.value ? kCoilOn : kCoilOff);
        } else if constexpr (std::is_same_v<T, WriteSingleRegister>) {
          w.u16(r.address);
          w.u16(r.value);
        } else if constexpr (std::is_same_v<T, WriteMultipleCoils>) {
          auto packed = r.values.packed();
          w.u16(r.address);
          w.u16(static_cast<std::uint16_t>(r.values.size()));
          w.u8(static_cast<std::uint8_t>(packed.size()));
          w.bytes(packed);
        } else if constexpr (std::is_same_v<T, WriteMultipleRegisters>) {
          w.u16(r.address);
          w.u16(static_cast<std::uint16_t>(r.values.size()));
          w.u8(static_cast<std::uint8_t>(r.values.size() * 2));
          for (auto v : r.values) w.u16(v);
        } else {
          w.bytes(r.data);
        }
      },
      request);
  return w.finish();
}

}  // namespace brimlet::modbus
