// PDU codecs: server-side validation, and client-side decoding of answers against their request.

#include "modbus/pdu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brimlet::modbus {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A write-multiple PDU with `count` value bytes after the header fields.
Bytes write_multiple(std::uint8_t function, std::uint16_t address, std::uint16_t quantity, std::uint8_t byte_count,
                     std::size_t value_bytes) {
  Bytes pdu{function,
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(quantity >> 8),
            static_cast<std::uint8_t>(quantity),
            byte_count};
  pdu.resize(pdu.size() + value_bytes, 0x55);
  return pdu;
}

Bytes read(std::uint8_t function, std::uint16_t address, std::uint16_t quantity) {
  return {function, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
          static_cast<std::uint8_t>(quantity >> 8), static_cast<std::uint8_t>(quantity)};
}

constexpr auto kOk = ExceptionCode{0};
constexpr auto kValue = ExceptionCode::illegal_data_value;
constexpr auto kAddress = ExceptionCode::illegal_data_address;

TEST(RequestValidation, QuantitiesByteCountsAndOverflow) {
  struct Case {
    const char* what;
    Bytes pdu;
    ExceptionCode expected;
  };
  const Case cases[] = {
      {"read registers, quantity 0", read(3, 0, 0), kValue},
      {"read registers, quantity 125", read(3, 0, 125), kOk},
      {"read registers, quantity 126", read(4, 0, 126), kValue},
      {"read registers, last register 65535", read(3, 65535, 1), kOk},
      {"read registers past 65535", read(3, 65535, 2), kAddress},
      {"bad quantity beats bad address", read(3, 65535, 200), kValue},
      {"read bits, quantity 0", read(1, 0, 0), kValue},
      {"read bits, quantity 2000", read(2, 0, 2000), kOk},
      {"read bits, quantity 2001", read(1, 0, 2001), kValue},
      {"read bits ending at 65536", read(1, 63536, 2000), kOk},
      {"read bits past 65535", read(1, 63537, 2000), kAddress},
      {"read, PDU one byte short", {3, 0, 0, 0}, kValue},
      {"read, PDU one byte long", {3, 0, 0, 0, 1, 0}, kValue},
      {"write coil 0xFF00", {5, 0, 1, 0xFF, 0x00}, kOk},
      {"write coil 0x0000", {5, 0, 1, 0x00, 0x00}, kOk},
      {"write coil 0x0001", {5, 0, 1, 0x00, 0x01}, kValue},
      {"write coil 0xFFFF", {5, 0, 1, 0xFF, 0xFF}, kValue},
      {"write register, PDU short", {6, 0, 1, 0x12}, kValue},
      {"write registers, quantity 0", write_multiple(16, 0, 0, 0, 0), kValue},
      {"write registers, quantity 123", write_multiple(16, 0, 123, 246, 246), kOk},
      {"write registers, quantity 124", write_multiple(16, 0, 124, 248, 248), kValue},
      {"write registers, byte count odd", write_multiple(16, 0, 2, 3, 3), kValue},
      {"write registers, byte count != 2q", write_multiple(16, 0, 2, 6, 6), kValue},
      {"write registers, fewer bytes than counted", write_multiple(16, 0, 2, 4, 3), kValue},
      {"write registers, more bytes than counted", write_multiple(16, 0, 2, 4, 5), kValue},
      {"write registers past 65535", write_multiple(16, 65534, 3, 6, 6), kAddress},
      {"write registers, header only", {16, 0, 0, 0, 1}, kValue},
      {"write coils, quantity 1968", write_multiple(15, 0, 1968, 246, 246), kOk},
      {"write coils, quantity 1969", write_multiple(15, 0, 1969, 247, 247), kValue},
      {"write coils, byte count != ceil(q / 8)", write_multiple(15, 0, 9, 1, 1), kValue},
      {"write coils past 65535", write_multiple(15, 65530, 7, 1, 1), kAddress},
  };
  for (const auto& c : cases) {
    auto decoded = decode_request(c.pdu);
    if (c.expected == kOk) {
      EXPECT_TRUE(std::holds_alternative<Request>(decoded)) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<ExceptionCode>(decoded)) << c.what;
      EXPECT_EQ(std::get<ExceptionCode>(decoded), c.expected) << c.what;
    }
  }
}

TEST(RequestCodec, RoundTripsEveryKind) {
  Bits coils;
  for (int i = 0; i < 1968; ++i) coils.push_back(i % 5 == 0);
  Words registers;
  for (int i = 0; i < 123; ++i) registers.push_back(static_cast<std::uint16_t>(i * 517));
  OtherRequest other{0x2B, {}};
  other.data.assign({0x0E, 0x01, 0x00});
  const Request requests[] = {
      ReadBits{FunctionCode::read_coils, 10, 2000},
      ReadBits{FunctionCode::read_discrete_inputs, 0, 1},
      ReadRegisters{FunctionCode::read_holding_registers, 65535, 1},
      ReadRegisters{FunctionCode::read_input_registers, 7, 125},
      WriteSingleCoil{3, true},
      WriteSingleCoil{4, false},
      WriteSingleRegister{9, 0xBEEF},
      WriteMultipleCoils{100, coils},
      WriteMultipleRegisters{200, registers},
      other,
  };
  for (const auto& request : requests) {
    Bytes pdu(kMaxPduSize);
    pdu.resize(encode_request(request, pdu));
    ASSERT_FALSE(pdu.empty());
    auto decoded = decode_request(pdu);
    ASSERT_TRUE(std::holds_alternative<Request>(decoded)) << "function " << int(function_of(request));
    EXPECT_EQ(std::get<Request>(decoded), request) << "function " << int(function_of(request));
  }
}

TEST(RequestCodec, RefusesWhatNoFrameHolds) {
  Words registers(124, 1);
  Bytes pdu(kMaxPduSize);
  EXPECT_EQ(encode_request(WriteMultipleRegisters{0, registers}, pdu), 0u);
  Bytes small(4);
  EXPECT_EQ(encode_request(ReadRegisters{FunctionCode::read_holding_registers, 0, 1}, small), 0u);
}

// Decoding an answer to `sent` from `pdu`: the values, the exception, or the fault.
struct Answer {
  const char* what;
  Request sent;
  Bytes pdu;
  std::variant<Response, ExceptionCode, ResponseFault> expected;
};

TEST(ResponseDecoding, AnswersAreCheckedAgainstTheRequest) {
  const auto read3 = ReadRegisters{FunctionCode::read_holding_registers, 0, 3};
  const auto read_coils = ReadBits{FunctionCode::read_coils, 0, 10};
  const Answer cases[] = {
      {"registers",
       read3,
       {3, 6, 0, 1, 0, 2, 0, 3},
       Response{ReadRegistersResponse{FunctionCode::read_holding_registers, {1, 2, 3}}}},
      {"fewer registers than asked",
       read3,
       {3, 2, 0x12, 0x34},
       Response{ReadRegistersResponse{FunctionCode::read_holding_registers, {0x1234}}}},
      {"no registers at all", read3, {3, 0}, Response{ReadRegistersResponse{FunctionCode::read_holding_registers, {}}}},
      {"more registers than asked", read3, {3, 8, 0, 1, 0, 2, 0, 3, 0, 4}, ResponseFault::foreign},
      {"odd byte count", read3, {3, 3, 0, 1, 0}, ResponseFault::malformed},
      {"byte count larger than the frame", read3, {3, 6, 0, 1}, ResponseFault::malformed},
      {"byte count smaller than the frame", read3, {3, 2, 0, 1, 0, 2}, ResponseFault::malformed},
      {"no byte count", read3, {3}, ResponseFault::malformed},
      {"answer to another function", read3, {4, 2, 0, 1}, ResponseFault::foreign},
      {"exception", read3, {0x83, 0x02}, ExceptionCode::illegal_data_address},
      {"exception code without a name", read3, {0x83, 0x42}, ExceptionCode{0x42}},
      {"exception with extra bytes", read3, {0x83, 0x02, 0x00}, ResponseFault::malformed},
      {"exception to another function", read3, {0x84, 0x02}, ResponseFault::foreign},
      {"coils",
       read_coils,
       {1, 2, 0xCD, 0x01},
       Response{ReadBitsResponse{FunctionCode::read_coils, Bits::from_packed(Bytes{0xCD, 0x01}, 10)}}},
      {"fewer coils than asked",
       read_coils,
       {1, 1, 0xCD},
       Response{ReadBitsResponse{FunctionCode::read_coils, Bits::from_packed(Bytes{0xCD}, 8)}}},
      {"more coil bytes than asked", read_coils, {1, 3, 0xCD, 0x01, 0x00}, ResponseFault::foreign},
      {"write coil echo", WriteSingleCoil{7, true}, {5, 0, 7, 0xFF, 0}, Response{WriteSingleCoilResponse{7, true}}},
      {"write coil echo of another value", WriteSingleCoil{7, true}, {5, 0, 7, 0, 0}, ResponseFault::foreign},
      {"write register echo", WriteSingleRegister{7, 9}, {6, 0, 7, 0, 9}, Response{WriteSingleRegisterResponse{7, 9}}},
      {"write register echo of another address", WriteSingleRegister{7, 9}, {6, 0, 8, 0, 9}, ResponseFault::foreign},
      {"write register echo cut short", WriteSingleRegister{7, 9}, {6, 0, 7, 0}, ResponseFault::malformed},
      {"write registers echo",
       WriteMultipleRegisters{7, {1, 2}},
       {16, 0, 7, 0, 2},
       Response{WriteMultipleResponse{FunctionCode::write_multiple_registers, 7, 2}}},
      {"write registers echo of another quantity",
       WriteMultipleRegisters{7, {1, 2}},
       {16, 0, 7, 0, 3},
       ResponseFault::foreign},
      {"write coils echo",
       WriteMultipleCoils{7, {true}},
       {15, 0, 7, 0, 1},
       Response{WriteMultipleResponse{FunctionCode::write_multiple_coils, 7, 1}}},
      {"empty answer", read3, {}, ResponseFault::malformed},
  };
  for (const auto& c : cases) {
    auto decoded = decode_response(c.sent, c.pdu);
    if (auto* fault = std::get_if<ResponseFault>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<ResponseError>(decoded)) << c.what;
      EXPECT_EQ(std::get<ResponseError>(decoded).fault, *fault) << c.what;
      EXPECT_FALSE(std::get<ResponseError>(decoded).text.empty()) << c.what;
    } else if (auto* code = std::get_if<ExceptionCode>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<ExceptionCode>(decoded)) << c.what;
      EXPECT_EQ(std::get<ExceptionCode>(decoded), *code) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<Response>(decoded)) << c.what;
      EXPECT_EQ(std::get<Response>(decoded), std::get<Response>(c.expected)) << c.what;
    }
  }
}

TEST(ExceptionNames, NamedCodesAndCustomOnes) {
  EXPECT_EQ(exception_name(ExceptionCode::illegal_function), "IllegalFunction");
  EXPECT_EQ(exception_name(ExceptionCode::illegal_data_address), "IllegalDataAddress");
  EXPECT_EQ(exception_name(ExceptionCode::gateway_target_failed_to_respond), "GatewayTargetDevice");
  EXPECT_EQ(exception_name(ExceptionCode::negative_acknowledge), "Custom(7)");
  EXPECT_EQ(exception_name(ExceptionCode{0x42}), "Custom(66)");
}

}  // namespace
}  // namespace brimlet::modbus
