#include "modbus/pdu.hpp"

#include <algorithm>

namespace brimlet::modbus {

std::string exception_name(ExceptionCode code) {
  switch (code) {
    case ExceptionCode::illegal_function:
      return "IllegalFunction";
    case ExceptionCode::illegal_data_address:
      return "IllegalDataAddress";
    case ExceptionCode::illegal_data_value:
      return "IllegalDataValue";
    case ExceptionCode::server_device_failure:
      return "ServerDeviceFailure";
    case ExceptionCode::acknowledge:
      return "Acknowledge";
    case ExceptionCode::server_device_busy:
      return "ServerDeviceBusy";
    case ExceptionCode::memory_parity_error:
      return "MemoryParityError";
    case ExceptionCode::gateway_path_unavailable:
      return "GatewayPathUnavailable";
    case ExceptionCode::gateway_target_failed_to_respond:
      return "GatewayTargetDevice";
    default:
      return "Custom(" + std::to_string(static_cast<unsigned>(code)) + ")";
  }
}

Bits::Bits(std::initializer_list<bool> bits) {
  for (bool b : bits) push_back(b);
}

Bits Bits::from_packed(std::span<const std::uint8_t> packed, std::size_t count) {
  Bits bits;
  count = std::min({count, packed.size() * 8, capacity});
  std::copy_n(packed.begin(), (count + 7) / 8, bits.bytes_.begin());
  if (count % 8) bits.bytes_[count / 8] &= static_cast<std::uint8_t>((1u << (count % 8)) - 1);
  bits.size_ = static_cast<std::uint16_t>(count);
  return bits;
}

void Bits::set(std::size_t i, bool on) {
  auto mask = static_cast<std::uint8_t>(1u << (i % 8));
  if (on)
    bytes_[i / 8] |= mask;
  else
    bytes_[i / 8] &= static_cast<std::uint8_t>(~mask);
}

bool Bits::push_back(bool on) {
  if (size_ == capacity) return false;
  set(size_++, on);
  return true;
}

bool operator==(const Bits& a, const Bits& b) {
  return a.size_ == b.size_ && std::ranges::equal(a.packed(), b.packed());
}

std::uint8_t function_of(const Request& request) {
  struct {
    std::uint8_t operator()(const ReadBits& r) const { return static_cast<std::uint8_t>(r.function); }
    std::uint8_t operator()(const ReadRegisters& r) const { return static_cast<std::uint8_t>(r.function); }
    std::uint8_t operator()(const WriteSingleCoil&) const { return 5; }
    std::uint8_t operator()(const WriteSingleRegister&) const { return 6; }
    std::uint8_t operator()(const WriteMultipleCoils&) const { return 15; }
    std::uint8_t operator()(const WriteMultipleRegisters&) const { return 16; }
    std::uint8_t operator()(const OtherRequest& r) const { return r.function; }
  } visitor;
  return std::visit(visitor, request);
}

std::uint8_t function_of(const Response& response) {
  struct {
    std::uint8_t operator()(const ReadBitsResponse& r) const { return static_cast<std::uint8_t>(r.function); }
    std::uint8_t operator()(const ReadRegistersResponse& r) const { return static_cast<std::uint8_t>(r.function); }
    std::uint8_t operator()(const WriteSingleCoilResponse&) const { return 5; }
    std::uint8_t operator()(const WriteSingleRegisterResponse&) const { return 6; }
    std::uint8_t operator()(const WriteMultipleResponse& r) const { return static_cast<std::uint8_t>(r.function); }
    std::uint8_t operator()(const OtherResponse& r) const { return r.function; }
  } visitor;
  return std::visit(visitor, response);
}

std::size_t encode_exception(std::uint8_t function, ExceptionCode code, std::span<std::uint8_t> out) {
  if (out.size() < 2) return 0;
  out[0] = static_cast<std::uint8_t>(function | 0x80);
  out[1] = static_cast<std::uint8_t>(code);
  return 2;
}

}  // namespace brimlet::modbus
