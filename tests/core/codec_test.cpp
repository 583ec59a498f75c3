#include "engine/core/codec.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using brimlet::Endianness;
using brimlet::parse_register;
using brimlet::RegisterType;
using brimlet::value_to_words;
using brimlet::words_for;
using Words = std::vector<std::uint16_t>;

namespace {

constexpr Endianness kOrders[] = {Endianness::big, Endianness::little, Endianness::swapped};
constexpr RegisterType kTypes[] = {RegisterType::int16, RegisterType::uint16, RegisterType::int32,
                                   RegisterType::float32, RegisterType::float64};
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
    double value;
    Words big, little, swapped;
  };
  const Case cases[] = {
      {RegisterType::int32, 0x12345678, {0x1234, 0x5678}, {0x5678, 0x1234}, {0x3412, 0x7856}},
      {RegisterType::float32, 1.0, {0x3F80, 0x0000}, {0x0000, 0x3F80}, {0x803F, 0x0000}},
      {RegisterType::float64,
       std::bit_cast<double>(std::uint64_t{0x0123456789ABCDEF}),
       {0x0123, 0x4567, 0x89AB, 0xCDEF},
       {0x4567, 0x0123, 0xCDEF, 0x89AB},
       {0x2301, 0x6745, 0xAB89, 0xEFCD}},
      // Single words are never reordered or byte-swapped.
      {RegisterType::int16, -2, {0xFFFE}, {0xFFFE}, {0xFFFE}},
      {RegisterType::uint16, 0x1234, {0x1234}, {0x1234}, {0x1234}},
      // A negative int32 sign-extends from the assembled pattern, not from either word.
      {RegisterType::int32, -2, {0xFFFF, 0xFFFE}, {0xFFFE, 0xFFFF}, {0xFFFF, 0xFEFF}},
  };
  for (const auto& c : cases) {
    const Words* expected[] = {&c.big, &c.little, &c.swapped};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << to_name(c.type) << " " << to_name(kOrders[i]));
      EXPECT_EQ(value_to_words(c.type, kOrders[i], c.value), *expected[i]);
      EXPECT_TRUE(same_double(c.value, parse_register(*expected[i], c.type, kOrders[i])));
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
        const double v = parse_register(words, type, order);
        if (std::isnan(v)) continue;
        ASSERT_EQ(value_to_words(type, order, v), words) << to_name(type) << " " << to_name(order);
      }
}
