// Frame codecs: golden bytes, decoders fed in every possible split, and broken input.

#include <gtest/gtest.h>

#include <vector>

#include "modbus/crc.hpp"
#include "modbus/mbap.hpp"
#include "modbus/rtu_frame.hpp"

namespace brimlet::modbus {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes rtu(std::uint8_t address, const Bytes& pdu) {
  Bytes out(kMaxRtuFrame);
  out.resize(encode_rtu(address, pdu, out));
  return out;
}

Bytes pdu_of(const Request& r) {
  Bytes out(kMaxPduSize);
  out.resize(encode_request(r, out));
  return out;
}

Bytes pdu_of(const Response& r) {
  Bytes out(kMaxPduSize);
  out.resize(encode_response(r, out));
  return out;
}

// Frames whose bytes come from the Modbus specifications' examples and libmodbus traces.
struct Golden {
  const char* what;
  Bytes pdu;
  Bytes rtu_frame;  // at address 1, except where the frame says otherwise
};

TEST(FrameGolden, RtuFramesCarryTheRightCrc) {
  const Golden cases[] = {
      {"read holding 0x6B x3",
       pdu_of(ReadRegisters{FunctionCode::read_holding_registers, 0x6B, 3}),
       {0x01, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x74, 0x17}},
      {"read holding 0 x10",
       pdu_of(ReadRegisters{FunctionCode::read_holding_registers, 0, 10}),
       {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}},
      {"write coil 0 on", pdu_of(WriteSingleCoil{0, true}), {0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A}},
      {"write register 1 = 3", pdu_of(WriteSingleRegister{1, 3}), {0x01, 0x06, 0x00, 0x01, 0x00, 0x03, 0x98, 0x0B}},
      {"write coils 0x13 x10",
       pdu_of(WriteMultipleCoils{0x13, {true, false, true, true, false, false, true, true, true, false}}),
       {0x01, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01, 0x72, 0xCB}},
      {"write registers 1 x2",
       pdu_of(WriteMultipleRegisters{1, {0x000A, 0x0102}}),
       {0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x92, 0x30}},
      {"registers response",
       pdu_of(ReadRegistersResponse{FunctionCode::read_holding_registers, {0x022B, 0, 0x64}}),
       {0x01, 0x03, 0x06, 0x02, 0x2B, 0x00, 0x00, 0x00, 0x64, 0x05, 0x7A}},
      {"coils response",
       pdu_of(ReadBitsResponse{FunctionCode::read_coils, Bits::from_packed(Bytes{0xCD, 0x01}, 10)}),
       {0x01, 0x01, 0x02, 0xCD, 0x01, 0x2C, 0xAC}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rtu(1, c.pdu), c.rtu_frame);
  }
  EXPECT_EQ(rtu(0x11, pdu_of(ReadRegisters{FunctionCode::read_holding_registers, 0x6B, 3})),
            (Bytes{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87}));
  Bytes exception(2);
  exception.resize(encode_exception(3, ExceptionCode::illegal_data_address, exception));
  EXPECT_EQ(rtu(1, exception), (Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1}));
}

TEST(FrameGolden, MbapHeaderCountsUnitAndPdu) {
  auto pdu = pdu_of(ReadRegisters{FunctionCode::read_holding_registers, 0, 10});
  Bytes frame(kMbapHeaderSize);
  write_mbap_header(frame, 0x1234, 0x11, pdu.size());
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  EXPECT_EQ(frame, (Bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x11, 0x03, 0x00, 0x00, 0x00, 0x0A}));
}

// What a receive loop gets out of `stream` when the bytes arrive in the given chunks.
struct Seen {
  std::vector<Bytes> frames;
  bool malformed = false;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen receive_mbap(const Bytes& stream, const std::vector<std::size_t>& cuts) {
  Seen seen;
  Bytes buffer;
  std::size_t from = 0;
  auto cut_points = cuts;
  cut_points.push_back(stream.size());
  for (auto to : cut_points) {
    buffer.insert(buffer.end(), stream.begin() + from, stream.begin() + to);
    from = to;
    for (;;) {
      auto d = decode_mbap(buffer);
      if (d.status == DecodeStatus::malformed) {
        seen.malformed = true;
        return seen;
      }
      if (d.status == DecodeStatus::incomplete) break;
      Bytes frame{static_cast<std::uint8_t>(d.frame.transaction >> 8), static_cast<std::uint8_t>(d.frame.transaction),
                  d.frame.unit};
      frame.insert(frame.end(), d.frame.pdu.begin(), d.frame.pdu.end());
      seen.frames.push_back(frame);
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    }
  }
  return seen;
}

const Bytes kTwoMbapFrames = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00,
                              0x0A, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x03, 0x07, 0x83, 0x02};

TEST(MbapDecoder, SameFramesWhereverTheStreamIsSplit) {
  Seen whole = receive_mbap(kTwoMbapFrames, {});
  ASSERT_EQ(whole.frames.size(), 2u);
  EXPECT_EQ(whole.frames[1], (Bytes{0xFF, 0xFE, 0x07, 0x83, 0x02}));
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 1; i < kTwoMbapFrames.size(); ++i) {
    EXPECT_EQ(receive_mbap(kTwoMbapFrames, {i}), whole) << "split at " << i;
    every_byte.push_back(i);
  }
  EXPECT_EQ(receive_mbap(kTwoMbapFrames, every_byte), whole);
}

TEST(MbapDecoder, BrokenHeadersAreMalformedAsSoonAsTheyShow) {
  struct Case {
    const char* what;
    Bytes bytes;
    DecodeStatus status;
    FrameError error;
  };
  const Case cases[] = {
      {"protocol id 1, seen at its first byte",
       {0x00, 0x01, 0x01},
       DecodeStatus::malformed,
       FrameError::mbap_protocol_id},
      {"protocol id 1, low byte", {0x00, 0x01, 0x00, 0x01}, DecodeStatus::malformed, FrameError::mbap_protocol_id},
      {"length 0", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, DecodeStatus::malformed, FrameError::mbap_length},
      {"length 1: a unit and no function",
       {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01},
       DecodeStatus::malformed,
       FrameError::mbap_length},
      {"length 255", {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF}, DecodeStatus::malformed, FrameError::mbap_length},
      {"length 65535", {0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF}, DecodeStatus::malformed, FrameError::mbap_length},
      {"header only", {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01}, DecodeStatus::incomplete, FrameError::none},
      {"length says 6, 5 arrived",
       {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00},
       DecodeStatus::incomplete,
       FrameError::none},
      {"smallest frame", {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x11}, DecodeStatus::complete, FrameError::none},
  };
  for (const auto& c : cases) {
    auto d = decode_mbap(c.bytes);
    EXPECT_EQ(d.status, c.status) << c.what;
    EXPECT_EQ(d.error, c.error) << c.what;
  }
  // A length of 254 is the largest allowed: 253 bytes of PDU.
  Bytes largest{0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0x01};
  largest.resize(kMaxMbapFrame, 0x10);
  auto d = decode_mbap(largest);
  ASSERT_EQ(d.status, DecodeStatus::complete);
  EXPECT_EQ(d.frame.pdu.size(), kMaxPduSize);
}

// RTU: the frames a receive loop gets, with silence after the last chunk when `silence_at_end`.
Seen receive_rtu(const Bytes& stream, const std::vector<std::size_t>& cuts, RtuSide side, bool silence_at_end) {
  Seen seen;
  Bytes buffer;
  std::size_t from = 0;
  auto cut_points = cuts;
  cut_points.push_back(stream.size());
  for (std::size_t i = 0; i < cut_points.size(); ++i) {
    buffer.insert(buffer.end(), stream.begin() + from, stream.begin() + cut_points[i]);
    from = cut_points[i];
    bool silence = silence_at_end && i + 1 == cut_points.size();
    while (!buffer.empty()) {
      auto d = decode_rtu(buffer, side);
      if (d.status == DecodeStatus::incomplete && silence) d = decode_rtu_at_silence(buffer, side);
      if (d.status == DecodeStatus::incomplete) break;
      if (d.status == DecodeStatus::malformed) seen.malformed = true;
      if (d.status == DecodeStatus::complete) {
        Bytes frame{d.frame.address};
        frame.insert(frame.end(), d.frame.pdu.begin(), d.frame.pdu.end());
        seen.frames.push_back(frame);
      }
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    }
  }
  return seen;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RtuDecoder, RequestsSplitAnywhereGiveTheSameFrames) {
  auto stream = concat({rtu(1, pdu_of(ReadRegisters{FunctionCode::read_holding_registers, 0x6B, 3})),
                        rtu(7, pdu_of(WriteMultipleRegisters{1, {0x000A, 0x0102}})),
                        rtu(2, pdu_of(WriteMultipleCoils{0x13, {true, false, true}})),
                        // Report server id (17): length known without a byte count.
                        rtu(9, Bytes{0x11}),
                        // Function 0x41 has no known length: only the final silence ends it.
                        rtu(3, Bytes{0x41, 0x01, 0x02, 0x03})});
  auto whole = receive_rtu(stream, {}, RtuSide::request, true);
  ASSERT_EQ(whole.frames.size(), 5u);
  EXPECT_FALSE(whole.malformed);
  EXPECT_EQ(whole.frames[4], (Bytes{3, 0x41, 0x01, 0x02, 0x03}));
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 1; i < stream.size(); ++i) {
    EXPECT_EQ(receive_rtu(stream, {i}, RtuSide::request, true), whole) << "split at " << i;
    every_byte.push_back(i);
  }
  EXPECT_EQ(receive_rtu(stream, every_byte, RtuSide::request, true), whole);
}

TEST(RtuDecoder, ResponsesUseResponseLengths) {
  auto stream = concat({rtu(1, pdu_of(ReadRegistersResponse{FunctionCode::read_input_registers, {1, 2, 3}})),
                        rtu(1, Bytes{0x90, 0x02}),  // exception to function 16
                        rtu(1, pdu_of(WriteMultipleResponse{FunctionCode::write_multiple_registers, 5, 2})),
                        rtu(4, pdu_of(ReadBitsResponse{FunctionCode::read_discrete_inputs, {true, true}}))});
  auto whole = receive_rtu(stream, {}, RtuSide::response, false);
  EXPECT_EQ(whole.frames.size(), 4u);
  for (std::size_t i = 1; i < stream.size(); ++i)
    EXPECT_EQ(receive_rtu(stream, {i}, RtuSide::response, false), whole) << "split at " << i;
}

TEST(RtuDecoder, ResynchronisesAfterGarbageAndBadCrc) {
  auto good = rtu(1, pdu_of(ReadRegisters{FunctionCode::read_holding_registers, 0x6B, 3}));
  auto corrupt = good;
  corrupt[4] ^= 0x40;
  // 0xFF is no known function: the noise is only found out at the silence after the good frame.
  for (auto noise : {Bytes{0x05}, Bytes{0x00, 0xFF, 0x03}}) {
    auto seen = receive_rtu(concat({noise, corrupt, good}), {}, RtuSide::request, true);
    EXPECT_TRUE(seen.malformed);
    ASSERT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(seen.frames[0], (Bytes{0x01, 0x03, 0x00, 0x6B, 0x00, 0x03}));
  }
}

TEST(RtuDecoder, SilenceEndsWhatIsUnfinished) {
  auto good = rtu(1, pdu_of(ReadRegisters{FunctionCode::read_holding_registers, 0x6B, 3}));
  const Bytes cases[] = {
      Bytes(good.begin(), good.end() - 1),  // known length, one byte short
      {0x01, 0x41, 0x00},                   // unknown function, too short for a frame
      {0x01, 0x41, 0x00, 0x00, 0x00},       // unknown function, bad CRC
  };
  for (const auto& bytes : cases) {
    EXPECT_EQ(decode_rtu(bytes, RtuSide::request).status, DecodeStatus::incomplete);
    EXPECT_EQ(receive_rtu(bytes, {}, RtuSide::request, true), (Seen{{}, true}));
  }
}

TEST(RtuDecoder, LengthsBeyondAnRtuFrameAreDropped) {
  // Write multiple registers with byte count 250: 259 bytes, more than an RTU frame may have.
  Bytes frame{0x01, 0x10, 0x00, 0x00, 0x00, 0x7D, 0xFA};
  auto d = decode_rtu(frame, RtuSide::request);
  EXPECT_EQ(d.status, DecodeStatus::malformed);
  EXPECT_EQ(d.consumed, 1u);
}

TEST(RtuTiming, SilenceIsThreeAndAHalfCharacters) {
  using std::chrono::microseconds;
  EXPECT_EQ(rtu_silence(9600), microseconds(4011));
  EXPECT_EQ(rtu_silence(19200), microseconds(2006));
  EXPECT_EQ(rtu_silence(38400), microseconds(1750));
  EXPECT_EQ(rtu_silence(0), microseconds(1750));
}

}  // namespace
}  // namespace brimlet::modbus
