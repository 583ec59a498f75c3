#include "engine/core/codec.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using brimlet::decode_value;
using brimlet::Endianness;
using brimlet::misfit;
using brimlet::ModbusValue;
using brimlet::parse_register;
using brimlet::RegisterType;
using brimlet::value_to_words;
using brimlet::words_for;
using Words = std::vector<std::uint16_t>;

namespace {

constexpr Endianness kOrders[] = {Endianness::big, Endianness::little, Endianness::swapped, Endianness::reversed};
// In declaration order: tables below are indexed by the type.
constexpr RegisterType kTypes[] = {RegisterType::int16,   RegisterType::uint16, RegisterType::int32,
                                   RegisterType::float32, RegisterType::float64, RegisterType::uint32,
                                   RegisterType::int64,   RegisterType::uint64};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares bit patterns so that -0.0 and 0.0 differ and a NaN equals itself.
::testing::AssertionResult same_double(double expected, double actual) {
  if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

}  // namespace

TEST(Codec, WorkedExamplesInEveryOrder) {
  struct Case {
    RegisterType type;
    ModbusValue value;
    Words big, little, swapped, reversed;
  };
  const auto float64_of = [](std::uint64_t pattern) { return ModbusValue::float64(std::bit_cast<double>(pattern)); };
  const Case cases[] = {
      {RegisterType::int32,
       ModbusValue::int32(0x12345678),
       {0x1234, 0x5678},
       {0x5678, 0x1234},
       {0x3412, 0x7856},
       {0x7856, 0x3412}},
      {RegisterType::float32, ModbusValue::float32(1.0f), {0x3F80, 0x0000}, {0x0000, 0x3F80}, {0x803F, 0x0000},
       {0x0000, 0x803F}},
      {RegisterType::uint32,
       ModbusValue::uint32(0x89ABCDEF),
       {0x89AB, 0xCDEF},
       {0xCDEF, 0x89AB},
       {0xAB89, 0xEFCD},
       {0xEFCD, 0xAB89}},
      {RegisterType::float64,
       float64_of(0x0123456789ABCDEF),
       {0x0123, 0x4567, 0x89AB, 0xCDEF},
       {0x4567, 0x0123, 0xCDEF, 0x89AB},
       {0x2301, 0x6745, 0xAB89, 0xEFCD},
       {0xEFCD, 0xAB89, 0x6745, 0x2301}},
      {RegisterType::int64,
       ModbusValue::int64(0x0123456789ABCDEF),
       {0x0123, 0x4567, 0x89AB, 0xCDEF},
       {0x4567, 0x0123, 0xCDEF, 0x89AB},
       {0x2301, 0x6745, 0xAB89, 0xEFCD},
       {0xEFCD, 0xAB89, 0x6745, 0x2301}},
      // Above 2^63 and 2^53: a double would round it; the codec does not.
      {RegisterType::uint64,
       ModbusValue::uint64(0xFEDCBA9876543211),
       {0xFEDC, 0xBA98, 0x7654, 0x3211},
       {0xBA98, 0xFEDC, 0x3211, 0x7654},
       {0xDCFE, 0x98BA, 0x5476, 0x1132},
       {0x1132, 0x5476, 0x98BA, 0xDCFE}},
      {RegisterType::int64,
       ModbusValue::int64(-2),
       {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE},
       {0xFFFF, 0xFFFF, 0xFFFE, 0xFFFF},
       {0xFFFF, 0xFFFF, 0xFFFF, 0xFEFF},
       {0xFEFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      // Single words are never reordered or byte-swapped.
      {RegisterType::int16, ModbusValue::int16(-2), {0xFFFE}, {0xFFFE}, {0xFFFE}, {0xFFFE}},
      {RegisterType::uint16, ModbusValue::uint16(0x1234), {0x1234}, {0x1234}, {0x1234}, {0x1234}},
      // A negative int32 sign-extends from the assembled pattern, not from either word.
      {RegisterType::int32, ModbusValue::int32(-2), {0xFFFF, 0xFFFE}, {0xFFFE, 0xFFFF}, {0xFFFF, 0xFEFF},
       {0xFEFF, 0xFFFF}},
  };
  for (const auto& c : cases) {
    const Words* expected[] = {&c.big, &c.little, &c.swapped, &c.reversed};
    for (std::size_t i = 0; i < std::size(kOrders); ++i) {
      SCOPED_TRACE(testing::Message() << to_name(c.type) << " " << to_name(kOrders[i]));
      EXPECT_EQ(value_to_words(c.type, kOrders[i], c.value), *expected[i]);
      EXPECT_EQ(decode_value(*expected[i], c.type, kOrders[i]), c.value);
    }
  }
}

TEST(Codec, IntegersClampTruncateTowardZeroAndMapNaNToZero) {
  struct Case {
    RegisterType type;
    double value;
    Words big;
  };
  const Case cases[] = {
      {RegisterType::int16, 40000.7, {0x7FFF}},       {RegisterType::int16, -40000, {0x8000}},
      {RegisterType::int16, -2.9, {0xFFFE}},          {RegisterType::int16, 2.9, {0x0002}},
      {RegisterType::int16, kNaN, {0x0000}},          {RegisterType::int16, -kInf, {0x8000}},
      {RegisterType::uint16, -5, {0x0000}},           {RegisterType::uint16, -0.9, {0x0000}},
      {RegisterType::uint16, 70000.9, {0xFFFF}},      {RegisterType::uint16, 65535.9, {0xFFFF}},
      {RegisterType::uint16, kInf, {0xFFFF}},         {RegisterType::uint16, kNaN, {0x0000}},
      {RegisterType::int32, kNaN, {0x0000, 0x0000}},  {RegisterType::int32, 1e12, {0x7FFF, 0xFFFF}},
      {RegisterType::int32, -kInf, {0x8000, 0x0000}}, {RegisterType::int32, -70000.99, {0xFFFE, 0xEE90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << to_name(c.type) << " " << c.value);
    EXPECT_EQ(value_to_words(c.type, Endianness::big, c.value), c.big);
    // The clamped value is the same whatever the word order.
    const double clamped = parse_register(c.big, c.type, Endianness::big);
    for (auto order : kOrders)
      EXPECT_EQ(parse_register(value_to_words(c.type, order, c.value), c.type, order), clamped);
  }
}

TEST(Codec, Float32RoundsToNearestSingle) {
  EXPECT_EQ(value_to_words(RegisterType::float32, Endianness::big, 0.1), (Words{0x3DCC, 0xCCCD}));
  // 2^24 + 1 lies halfway between two singles and rounds to the even one.
  EXPECT_EQ(value_to_words(RegisterType::float32, Endianness::big, 16777217.0), (Words{0x4B80, 0x0000}));
  EXPECT_EQ(value_to_words(RegisterType::float32, Endianness::big, kInf), (Words{0x7F80, 0x0000}));
  // Finite values beyond the single range clamp to the largest single of their sign, not to infinity.
  EXPECT_EQ(value_to_words(RegisterType::float32, Endianness::big, 1e39), (Words{0x7F7F, 0xFFFF}));
  EXPECT_EQ(value_to_words(RegisterType::float32, Endianness::big, -std::numeric_limits<double>::max()),
            (Words{0xFF7F, 0xFFFF}));
  EXPECT_TRUE(std::isnan(parse_register(value_to_words(RegisterType::float32, Endianness::little, kNaN),
                                        RegisterType::float32, Endianness::little)));
}

TEST(Codec, TooFewWordsGiveNaNAndExtraWordsAreIgnored) {
  const Words four = {0x3F80, 0x0000, 0x1111, 0x2222};
  for (auto type : kTypes)
    for (auto order : kOrders) {
      SCOPED_TRACE(testing::Message() << to_name(type) << " " << to_name(order));
      const std::span<const std::uint16_t> all(four);
      EXPECT_TRUE(std::isnan(parse_register(all.first(words_for(type) - 1), type, order)));
      Words longer = value_to_words(type, order, 7);
      longer.push_back(0xABCD);
      EXPECT_EQ(parse_register(longer, type, order), 7);
    }
}

TEST(Codec, RepresentableValuesRoundTrip) {
  const std::vector<double> by_type[] = {
      /* int16 */ {-32768, -1, 0, 1, 300, 32767},
      /* uint16 */ {0, 1, 0x7FFF, 0x8000, 65535},
      /* int32 */ {-2147483648.0, -70000, -1, 0, 1, 70000, 2147483647.0},
      /* float32 */
      {0.0, -0.0, 1.5, double(-3.25e-5f), 230.5, std::numeric_limits<float>::max(),
       std::numeric_limits<float>::denorm_min(), double(0.1f), kInf, -kInf},
      /* float64 */
      {0.0, -0.0, 0.1, 12.25, -1e300, std::numbers::pi, std::numeric_limits<double>::max(),
       std::numeric_limits<double>::denorm_min(), kInf, -kInf, kNaN},
      /* uint32 */ {0, 1, 70000, 4294967295.0},
      /* int64 */ {-9223372036854775808.0, -9007199254740992.0, -1, 0, 1, 9007199254740992.0},
      /* uint64 */ {0, 1, 9007199254740992.0, 9223372036854775808.0, 18446744073709549568.0},
  };
  for (auto type : kTypes)
    for (auto order : kOrders)
      for (double v : by_type[static_cast<int>(type)]) {
        SCOPED_TRACE(testing::Message() << to_name(type) << " " << to_name(order) << " " << v);
        const Words words = value_to_words(type, order, v);
        EXPECT_EQ(words.size(), words_for(type));
        EXPECT_TRUE(same_double(v, parse_register(words, type, order)));
      }
}

// Every non-NaN word pattern decodes to a value that encodes back to the same words: the layouts of
// the two directions are exact inverses, word by word and byte by byte.
TEST(Codec, WordPatternsRoundTripThroughValues) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> word(0, 0xFFFF);
  for (auto type : kTypes)
    for (auto order : kOrders)
      for (int i = 0; i < 2000; ++i) {
        Words words(words_for(type));
        for (auto& w : words) w = static_cast<std::uint16_t>(word(random));
        const auto v = decode_value(words, type, order);
        if (std::isnan(v.to_double())) continue;
        ASSERT_EQ(value_to_words(type, order, v), words) << to_name(type) << " " << to_name(order);
      }
}

// A write refuses what the type cannot hold instead of clamping or truncating it.
TEST(Codec, MisfitsNameTheValueAndTheRange) {
  struct Case {
    RegisterType type;
    ModbusValue value;
    const char* why;  // nullptr: the type holds it
  };
  const Case cases[] = {
      {RegisterType::uint16, ModbusValue::int64(70000), "70000 is out of range for uint16 (0 to 65535)"},
      {RegisterType::uint16, ModbusValue::int64(-1), "-1 is out of range for uint16 (0 to 65535)"},
      {RegisterType::uint16, ModbusValue::float64(65535.0), nullptr},
      {RegisterType::uint16, ModbusValue::float64(1.5), "1.5 is not a whole number, which uint16 needs"},
      {RegisterType::int16, ModbusValue::int64(-32768), nullptr},
      {RegisterType::int16, ModbusValue::float64(32768), "32768 is out of range for int16 (-32768 to 32767)"},
      {RegisterType::int32, ModbusValue::int64(3000000000), "3000000000 is out of range for int32 (-2147483648 to 2147483647)"},
      {RegisterType::int32, ModbusValue::float64(-0.5), "-0.5 is not a whole number, which int32 needs"},
      {RegisterType::uint32, ModbusValue::int64(4294967295), nullptr},
      {RegisterType::uint32, ModbusValue::int64(4294967296), "4294967296 is out of range for uint32 (0 to 4294967295)"},
      {RegisterType::int64, ModbusValue::uint64(9223372036854775808u),
       "9223372036854775808 is out of range for int64 (-9223372036854775808 to 9223372036854775807)"},
      // 2^63 as a double is one past the largest int64, although the largest int64 rounds to it.
      {RegisterType::int64, ModbusValue::float64(9223372036854775808.0),
       "9223372036854775808 is out of range for int64 (-9223372036854775808 to 9223372036854775807)"},
      {RegisterType::uint64, ModbusValue::uint64(18446744073709551615u), nullptr},
      {RegisterType::uint64, ModbusValue::int64(-1), "-1 is out of range for uint64 (0 to 18446744073709551615)"},
      {RegisterType::uint64, ModbusValue::float64(kNaN), "NaN is not a number uint64 can hold"},
      {RegisterType::float32, ModbusValue::float64(1e39), "1e+39 is out of range for float32 (-3.4028235e+38 to 3.4028235e+38)"},
      {RegisterType::float32, ModbusValue::float64(0.1), nullptr},
      {RegisterType::float32, ModbusValue::uint64(18446744073709551615u), nullptr},
      {RegisterType::float64, ModbusValue::float64(-1e300), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << to_name(c.type) << " " << brimlet::number_text(c.value));
    const auto why = misfit(c.type, c.value);
    if (c.why == nullptr) {
      EXPECT_EQ(why, std::nullopt);
    } else {
      EXPECT_EQ(why.value_or("(fits)"), c.why);
    }
  }
}
