// PDU codecs: server-side validation, and client-side decoding of answers against their request.

#include "modbus/pdu.hpp"
#include "modbus/request_limits.hpp"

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

// Decoding an answer to `sent` from `pdu`: the values, the exception, or the error's text.
struct Answer {
  const char* what;
  Request sent;
  Bytes pdu;
  std::variant<Response, ExceptionCode, std::string> expected;
};

TEST(ResponseDecoding, AnswersAreCheckedAgainstTheRequest) {
  const auto read2 = ReadRegisters{FunctionCode::read_holding_registers, 0, 2};
  const auto read3 = ReadRegisters{FunctionCode::read_holding_registers, 0, 3};
  const auto read_coils = ReadBits{FunctionCode::read_coils, 0, 10};
  using S = std::string;
  const Answer cases[] = {
      {"registers",
       read3,
       {3, 6, 0, 1, 0, 2, 0, 3},
       Response{ReadRegistersResponse{FunctionCode::read_holding_registers, {1, 2, 3}}}},
      {"fewer registers than asked", read2, {3, 2, 0x12, 0x34}, S("Answer has 1 register, asked for 2")},
      {"no registers at all", read3, {3, 0}, S("Answer has 0 registers, asked for 3")},
      {"more registers than asked", read3, {3, 8, 0, 1, 0, 2, 0, 3, 0, 4}, S("Answer has 4 registers, asked for 3")},
      {"odd byte count", read3, {3, 3, 0, 1, 0}, S("Answer has an odd byte count (3)")},
      {"byte count larger than the frame", read3, {3, 6, 0, 1}, S("Answer of 4 bytes does not match its byte count")},
      {"byte count smaller than the frame", read3, {3, 2, 0, 1, 0, 2}, S("Answer of 6 bytes does not match its byte count")},
      {"no byte count", read3, {3}, S("Answer of 1 byte does not match its byte count")},
      {"answer to another function", read3, {4, 2, 0, 1}, S("Answer is for function 4, sent function 3")},
      {"exception", read3, {0x83, 0x02}, ExceptionCode::illegal_data_address},
      {"exception code without a name", read3, {0x83, 0x42}, ExceptionCode{0x42}},
      {"exception with extra bytes", read3, {0x83, 0x02, 0x00}, S("Exception answer of 3 bytes, expected 2")},
      {"exception to another function", read3, {0x84, 0x02}, S("Answer is for function 4, sent function 3")},
      {"coils",
       read_coils,
       {1, 2, 0xCD, 0x01},
       Response{ReadBitsResponse{FunctionCode::read_coils, Bits::from_packed(Bytes{0xCD, 0x01}, 10)}}},
      {"fewer coils than asked", read_coils, {1, 1, 0xCD}, S("Answer has 1 byte of bits, asked for 10 bits (2 bytes)")},
      {"more coil bytes than asked", read_coils, {1, 3, 0xCD, 0x01, 0x00},
       S("Answer has 3 bytes of bits, asked for 10 bits (2 bytes)")},
      {"write coil echo", WriteSingleCoil{7, true}, {5, 0, 7, 0xFF, 0}, Response{WriteSingleCoilResponse{7, true}}},
      {"write coil echo of another value", WriteSingleCoil{7, true}, {5, 0, 7, 0, 0},
       S("Answer echoes value 0x0000, sent 0xFF00")},
      {"write register echo", WriteSingleRegister{7, 9}, {6, 0, 7, 0, 9}, Response{WriteSingleRegisterResponse{7, 9}}},
      {"write register echo of another address", WriteSingleRegister{7, 9}, {6, 0, 8, 0, 9},
       S("Answer echoes address 8, sent 7")},
      {"write register echo cut short", WriteSingleRegister{7, 9}, {6, 0, 7, 0},
       S("Answer of 4 bytes to a write, expected 5")},
      {"write registers echo",
       WriteMultipleRegisters{7, {1, 2}},
       {16, 0, 7, 0, 2},
       Response{WriteMultipleResponse{FunctionCode::write_multiple_registers, 7, 2}}},
      {"write registers echo of another quantity",
       WriteMultipleRegisters{7, {1, 2}},
       {16, 0, 7, 0, 3},
       S("Answer echoes quantity 3, sent 2")},
      {"write coils echo",
       WriteMultipleCoils{7, {true}},
       {15, 0, 7, 0, 1},
       Response{WriteMultipleResponse{FunctionCode::write_multiple_coils, 7, 1}}},
      {"empty answer", read3, {}, S("Empty answer")},
  };
  for (const auto& c : cases) {
    auto decoded = decode_response(c.sent, c.pdu);
    if (auto* text = std::get_if<std::string>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<ResponseError>(decoded)) << c.what;
      EXPECT_EQ(std::get<ResponseError>(decoded).text, *text) << c.what;
    } else if (auto* code = std::get_if<ExceptionCode>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<ExceptionCode>(decoded)) << c.what;
      EXPECT_EQ(std::get<ExceptionCode>(decoded), *code) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<Response>(decoded)) << c.what;
      EXPECT_EQ(std::get<Response>(decoded), std::get<Response>(c.expected)) << c.what;
    }
  }
}

TEST(RequestLimits, QuantitiesWithinTheProtocolsLimitsAndTheAddressSpace) {
  struct Case {
    Request request;
    std::optional<std::string> problem;
  } cases[] = {
      {ReadRegisters{FunctionCode::read_holding_registers, 0, 125}, std::nullopt},
      {ReadRegisters{FunctionCode::read_input_registers, 0, 126}, "Asked for 126 registers, at most 125 in one request"},
      {ReadRegisters{FunctionCode::read_holding_registers, 0, 0}, "Asked for no registers"},
      {ReadRegisters{FunctionCode::read_holding_registers, 65535, 2},
       "Asked for registers 65535 to 65536, past the last address 65535"},
      {ReadBits{FunctionCode::read_coils, 0, 2000}, std::nullopt},
      {ReadBits{FunctionCode::read_discrete_inputs, 0, 2001}, "Asked for 2001 bits, at most 2000 in one request"},
      {WriteMultipleRegisters{0, Words(123, 0)}, std::nullopt},
      {WriteMultipleRegisters{0, Words(124, 0)}, "Asked for 124 registers, at most 123 in one request"},
      {WriteSingleRegister{65535, 1}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(request_limit_problem(c.request), c.problem);
  WriteMultipleCoils coils{0, {}};
  for (int i = 0; i < 1969; ++i) coils.values.push_back(true);
  EXPECT_EQ(request_limit_problem(coils), "Asked for 1969 coils, at most 1968 in one request");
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
