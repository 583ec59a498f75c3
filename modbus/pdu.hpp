#pragma once

// Modbus protocol data units: the requests and responses of function codes 1-6, 15 and 16, exception
// responses, and their codecs on byte spans. No I/O and no framing here (see mbap.hpp, rtu_frame.hpp).
//
// Thread safety: plain values and pure functions.

#include <array>
#include <boost/container/static_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <variant>

namespace brimlet::modbus {

// The largest PDU either framing can carry (Modbus application protocol, section 4.1).
inline constexpr std::size_t kMaxPduSize = 253;

// Quantity limits of the Modbus application protocol (sections 6.1-6.4, 6.11, 6.12).
inline constexpr std::uint16_t kMaxReadBits = 2000;
inline constexpr std::uint16_t kMaxReadRegisters = 125;
inline constexpr std::uint16_t kMaxWriteCoils = 1968;
inline constexpr std::uint16_t kMaxWriteRegisters = 123;

enum class FunctionCode : std::uint8_t {
  read_coils = 1,
  read_discrete_inputs = 2,
  read_holding_registers = 3,
  read_input_registers = 4,
  write_single_coil = 5,
  write_single_register = 6,
  write_multiple_coils = 15,
  write_multiple_registers = 16,
};

// Exception codes of the Modbus application protocol, section 7. Other values can arrive from a device
// and are kept as they are.
enum class ExceptionCode : std::uint8_t {
  illegal_function = 1,
  illegal_data_address = 2,
  illegal_data_value = 3,
  server_device_failure = 4,
  acknowledge = 5,
  server_device_busy = 6,
  negative_acknowledge = 7,
  memory_parity_error = 8,
  gateway_path_unavailable = 10,
  gateway_target_failed_to_respond = 11,
};

// "IllegalFunction", "IllegalDataAddress", ... and "Custom(n)" for codes without a name of their own.
std::string exception_name(ExceptionCode code);

// A sequence of bits stored as on the wire: eight to a byte, least significant bit first.
class Bits {
 public:
  // 255 bytes: the largest byte count a read response can state.
  static constexpr std::size_t capacity = 255 * 8;

  Bits() = default;
  Bits(std::initializer_list<bool> bits);
  // Takes the first `count` bits of `packed` (count is cut to what `packed` and the capacity hold).
  static Bits from_packed(std::span<const std::uint8_t> packed, std::size_t count);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool operator[](std::size_t i) const { return (bytes_[i / 8] >> (i % 8)) & 1; }
  void set(std::size_t i, bool on);
  // Appends one bit; returns false (and changes nothing) when full.
  bool push_back(bool on);
  // The ceil(size / 8) bytes that carry the bits; unused high bits of the last byte are zero.
  std::span<const std::uint8_t> packed() const { return {bytes_.data(), (size_ + 7u) / 8u}; }

  friend bool operator==(const Bits& a, const Bits& b);

 private:
  std::array<std::uint8_t, capacity / 8> bytes_{};
  std::uint16_t size_ = 0;
};

// Register values. The capacity is the most any frame can carry (a byte count of 254).
using Words = boost::container::static_vector<std::uint16_t, 127>;
// Raw data of a function this layer does not decode.
using Bytes = boost::container::static_vector<std::uint8_t, kMaxPduSize - 1>;

// Requests ----------------------------------------------------------------------------------------

struct ReadBits {  // read coils (1) or read discrete inputs (2)
  FunctionCode function;
  std::uint16_t address;
  std::uint16_t quantity;
  friend bool operator==(const ReadBits&, const ReadBits&) = default;
};

struct ReadRegisters {  // read holding registers (3) or read input registers (4)
  FunctionCode function;
  std::uint16_t address;
  std::uint16_t quantity;
  friend bool operator==(const ReadRegisters&, const ReadRegisters&) = default;
};

struct WriteSingleCoil {
  std::uint16_t address;
  bool value;
  friend bool operator==(const WriteSingleCoil&, const WriteSingleCoil&) = default;
};

struct WriteSingleRegister {
  std::uint16_t address;
  std::uint16_t value;
  friend bool operator==(const WriteSingleRegister&, const WriteSingleRegister&) = default;
};

struct WriteMultipleCoils {
  std::uint16_t address;
  Bits values;
  friend bool operator==(const WriteMultipleCoils&, const WriteMultipleCoils&) = default;
};

struct WriteMultipleRegisters {
  std::uint16_t address;
  Words values;
  friend bool operator==(const WriteMultipleRegisters&, const WriteMultipleRegisters&) = default;
};

// Any other function code, with the bytes after it, so that a service can refuse or serve it.
struct OtherRequest {
  std::uint8_t function;
  Bytes data;
  friend bool operator==(const OtherRequest&, const OtherRequest&) = default;
};

using Request = std::variant<ReadBits, ReadRegisters, WriteSingleCoil, WriteSingleRegister, WriteMultipleCoils,
                             WriteMultipleRegisters, OtherRequest>;

// Responses ---------------------------------------------------------------------------------------

struct ReadBitsResponse {
  FunctionCode function;
  Bits values;
  friend bool operator==(const ReadBitsResponse&, const ReadBitsResponse&) = default;
};

struct ReadRegistersResponse {
  FunctionCode function;
  Words values;
  friend bool operator==(const ReadRegistersResponse&, const ReadRegistersResponse&) = default;
};

struct WriteSingleCoilResponse {
  std::uint16_t address;
  bool value;
  friend bool operator==(const WriteSingleCoilResponse&, const WriteSingleCoilResponse&) = default;
};

struct WriteSingleRegisterResponse {
  std::uint16_t address;
  std::uint16_t value;
  friend bool operator==(const WriteSingleRegisterResponse&, const WriteSingleRegisterResponse&) = default;
};

struct WriteMultipleResponse {  // write multiple coils (15) or registers (16)
  FunctionCode function;
  std::uint16_t address;
  std::uint16_t quantity;
  friend bool operator==(const WriteMultipleResponse&, const WriteMultipleResponse&) = default;
};

struct OtherResponse {
  std::uint8_t function;
  Bytes data;
  friend bool operator==(const OtherResponse&, const OtherResponse&) = default;
};

using Response = std::variant<ReadBitsResponse, ReadRegistersResponse, WriteSingleCoilResponse,
                              WriteSingleRegisterResponse, WriteMultipleResponse, OtherResponse>;

std::uint8_t function_of(const Request& request);
std::uint8_t function_of(const Response& response);

// Encoders ----------------------------------------------------------------------------------------
// Each writes one PDU to the front of `out` and returns its length, or 0 when it would not fit in
// `out` or in kMaxPduSize (too many values for one frame).

std::size_t encode_request(const Request& request, std::span<std::uint8_t> out);
std::size_t encode_response(const Response& response, std::span<std::uint8_t> out);
std::size_t encode_exception(std::uint8_t function, ExceptionCode code, std::span<std::uint8_t> out);

// Server side: decodes and validates a request PDU before any service sees it. Failing checks give the
// exception the Modbus application protocol prescribes: 3 (Illegal Data Value) for a bad quantity, byte
// count, coil value or PDU length, then 2 (Illegal Data Address) when address + quantity passes 65536.
// Function codes other than 1-6, 15 and 16 come back as OtherRequest.
using RequestDecode = std::variant<Request, ExceptionCode>;
RequestDecode decode_request(std::span<const std::uint8_t> pdu);

// Client side: decodes a response PDU against the request it answers: the function, the byte count
// and quantity of reads, the echoed address and value of writes. Any mismatch is an error whose text
// says what differs ("Answer has 1 register, asked for 2").
enum class ResponseFault {
  foreign,    // not an answer to `sent`: another function, an echo that differs, another quantity
  malformed,  // lengths or counts that contradict each other
};
struct ResponseError {
  ResponseFault fault;
  std::string text;
};
using ResponseDecode = std::variant<Response, ExceptionCode, ResponseError>;
ResponseDecode decode_response(const Request& sent, std::span<const std::uint8_t> pdu);

}  // namespace brimlet::modbus
