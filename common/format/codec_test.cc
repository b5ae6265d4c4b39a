/*
 * Checks the codec at byte level: MBF singles first, then upper-casing, fixed-width text and
 * 16-bit integers. The MBF tests move from values that encode exactly, through rounding and range
 * limits, to a sweep of the exponent byte that decodes and encodes again. Encoded bytes are
 * compared as hex text, so a failure prints both patterns in file order.
 */
#include "common/format/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace brightpost {
namespace {

using Four = std::array<std::uint8_t, 4>;

std::string Hex(const Four& b) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
  return text;
}

// Sets the bytes directly, bypassing FromDouble, so that decoding can be tested on patterns the
// encoder does not produce.
MbfSingle Mbf(Four b) {
  MbfSingle m;
  m.bytes = b;
  return m;
}

// Largest and smallest magnitudes of the format.
const double kMax = std::ldexp(2.0 - std::ldexp(1.0, -23), 126);
// Exponent byte 1 gives 2^(1 - 129), as byte 0 is taken by zero. kMax is the other end: byte 255
// with all 23 stored mantissa bits set.
const double kMin = std::ldexp(1.0, -128);

struct ExactCase {
  double value;
  Four bytes;
};

// Values that are exactly representable: FromDouble gives these bytes, ToDouble gives the value
// back.
TEST(MbfSingle, ExactValuesBothWays) {
  // 871124 lies between 2^19 and 2^20, so its exponent byte is 129 + 19 = 0x94. Shifted left by 4
  // to fill 24 bits it is 0xD4AD40; dropping the top bit leaves 0x54AD40, stored low byte first.
  // The negative value differs only by 0x80 in the third byte.
  const ExactCase cases[] = {
      {0.0, {0x00, 0x00, 0x00, 0x00}},        {1.0, {0x00, 0x00, 0x00, 0x81}},
      {-1.0, {0x00, 0x00, 0x80, 0x81}},       {0.5, {0x00, 0x00, 0x00, 0x80}},
      {2.0, {0x00, 0x00, 0x00, 0x82}},        {10.0, {0x00, 0x00, 0x20, 0x84}},
      {871124.0, {0x40, 0xAD, 0x54, 0x94}},   {-871124.0, {0x40, 0xAD, 0xD4, 0x94}},
      {991231.0, {0xF0, 0xFF, 0x71, 0x94}},   {16777215.0, {0xFF, 0xFF, 0x7F, 0x98}},
      {16777216.0, {0x00, 0x00, 0x00, 0x99}}, {kMax, {0xFF, 0xFF, 0x7F, 0xFF}},
      {-kMax, {0xFF, 0xFF, 0xFF, 0xFF}},      {kMin, {0x00, 0x00, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " <-> " + Hex(c.bytes));
    const auto encoded = MbfSingle::FromDouble(c.value);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(Hex(encoded->bytes), Hex(c.bytes));
    EXPECT_EQ(Mbf(c.bytes).ToDouble(), c.value);
  }
}

struct RoundCase {
  const char* what;
  double value;
  std::optional<Four> bytes;  // nullopt: not representable
};

TEST(MbfSingle, FromDoubleRoundsAndRefuses) {
  const double inf = std::numeric_limits<double>::infinity();
  // From 2^24 on, neighbouring singles are 2 apart: 16777217 scales to 8388608.5 and stays at the
  // even 8388608, while 16777219 scales to 8388609.5 and goes up to 8388610. Range limits apply
  // after rounding, so a value just under kMin carries up to exponent 1, and half a step above
  // kMax carries to 256 and is refused.
  const RoundCase cases[] = {
      {"0.1 to nearest", 0.1, Four{0xCD, 0xCC, 0x4C, 0x7D}},
      {"pi-ish to nearest", 3.14159, Four{0xD0, 0x0F, 0x49, 0x82}},
      {"16777217 tie goes to even (down)", 16777217.0, Four{0x00, 0x00, 0x00, 0x99}},
      {"16777219 tie goes to even (up)", 16777219.0, Four{0x02, 0x00, 0x00, 0x99}},
      {"16777218.5 rounds to the nearer 16777218", 16777218.5, Four{0x01, 0x00, 0x00, 0x99}},
      {"16777219.5 rounds to the nearer 16777220", 16777219.5, Four{0x02, 0x00, 0x00, 0x99}},
      {"carry into the exponent", 16777215.75, Four{0x00, 0x00, 0x00, 0x99}},
      {"negative zero is zero", -0.0, Four{0x00, 0x00, 0x00, 0x00}},
      {"half the smallest underflows", kMin / 2, Four{0x00, 0x00, 0x00, 0x00}},
      {"tiny underflows", 1e-300, Four{0x00, 0x00, 0x00, 0x00}},
      {"just under the smallest rounds up to it", kMin * (1 - std::ldexp(1.0, -30)),
       Four{0x00, 0x00, 0x00, 0x01}},
      {"just over the largest rounds down to it", kMax * (1 + std::ldexp(1.0, -30)),
       Four{0xFF, 0xFF, 0x7F, 0xFF}},
      {"the tie above the largest overflows", kMax + std::ldexp(1.0, 126 - 24), std::nullopt},
      {"2^127 is too large", std::ldexp(1.0, 127), std::nullopt},
      {"1e300 is too large", -1e300, std::nullopt},
      {"NaN", std::nan(""), std::nullopt},
      {"+inf", inf, std::nullopt},
      {"-inf", -inf, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto encoded = MbfSingle::FromDouble(c.value);
    // Has to stop on a mismatch, because the comparison below dereferences c.bytes after testing
    // only encoded.
    ASSERT_EQ(encoded.has_value(), c.bytes.has_value());
    if (encoded) {
      EXPECT_EQ(Hex(encoded->bytes), Hex(*c.bytes));
    }
  }
}

TEST(MbfSingle, ExponentZeroReadsZeroWhateverTheOtherBytes) {
  for (const Four b : {Four{0x12, 0x34, 0x56, 0x00}, Four{0xFF, 0xFF, 0xFF, 0x00}}) {
    SCOPED_TRACE(Hex(b));
    EXPECT_EQ(Mbf(b).ToDouble(), 0.0);
    // -0.0 compares equal to 0.0, so only signbit shows that the set sign bit of FF FF FF 00 is
    // ignored.
    EXPECT_FALSE(std::signbit(Mbf(b).ToDouble()));
    EXPECT_TRUE(Mbf(b).IsZero());
  }
}

TEST(MbfSingle, EveryBytePatternDecodesFinite) {
  // Sweep exponents and sign/mantissa extremes: never NaN, never infinite, and
  // re-encoding a decoded value gives the same bytes (except the exponent-0 forms).
  for (int e = 0; e < 256; ++e) {
    for (const Four m : {Four{0, 0, 0, 0}, Four{0xFF, 0xFF, 0x7F, 0}, Four{0xFF, 0xFF, 0xFF, 0},
                         Four{0x01, 0x00, 0x80, 0}, Four{0x55, 0xAA, 0x33, 0}}) {
      Four b = m;
      b[3] = static_cast<std::uint8_t>(e);
      SCOPED_TRACE(Hex(b));
      const double v = Mbf(b).ToDouble();
      ASSERT_TRUE(std::isfinite(v));
      // Exponent 0 would come back as four zero bytes, so only exponents 1 to 255 can round-trip.
      if (e == 0) continue;
      const auto again = MbfSingle::FromDouble(v);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(Hex(again->bytes), Hex(b));
    }
  }
}

TEST(MbfSingle, WholeNumbersUpTo2To24AreExact) {
  for (std::int32_t v :
       {0, 1, -1, 7, 240, 871124, 991231, 1000000, 16777215, 16777216, -16777216}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(MbfSingle::FromWhole(v).ToDouble(), static_cast<double>(v));
  }
  for (std::int32_t v = 1; v < 200000; v += 7) {
    ASSERT_EQ(MbfSingle::FromWhole(v).ToDouble(), static_cast<double>(v)) << v;
  }
  // The first whole number that needs 25 bits; the tie goes to the even neighbour.
  EXPECT_EQ(MbfSingle::FromWhole(16777217).ToDouble(), 16777216.0);
}

TEST(UpperAscii, TouchesOnlyLowerCaseLetters) {
  EXPECT_EQ(UpperAscii("smith & co. 12 zz"), "SMITH & CO. 12 ZZ");
  // CP437 letters such as 0x81 (u with diaeresis) and 0xA4 stay as they are.
  EXPECT_EQ(UpperAscii(std::string("\x81\xA4{`~", 5)), std::string("\x81\xA4{`~", 5));
  // The characters next to the range matter most: '`' and '{' enclose a-z, and '@' comes just
  // before 'A'.
  EXPECT_EQ(UpperAscii('a'), 'A');
  EXPECT_EQ(UpperAscii('z'), 'Z');
  EXPECT_EQ(UpperAscii('@'), '@');
}

TEST(TextField, CutsAndPads) {
  TextField<5> f("ab");
  EXPECT_EQ(f.View(), "ab   ");
  EXPECT_EQ(f.Trimmed(), "ab");
  f.Set("abcdefg");
  EXPECT_EQ(f.View(), "abcde");
  EXPECT_TRUE(TextField<3>().IsBlank());
  EXPECT_EQ(TextField<3>(" a ").Trimmed(), " a");
}

TEST(Int16, LittleEndianSigned) {
  std::uint8_t b[2];
  WriteInt16(b, -2);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[1], 0xFF);
  // 8224 is 0x2020, the number that two blanks read as.
  WriteInt16(b, 8224);
  EXPECT_EQ(b[0], 0x20);
  EXPECT_EQ(b[1], 0x20);
  const std::uint8_t neg[2] = {0x00, 0x80};
  EXPECT_EQ(ReadInt16(neg), -32768);
}

}  // namespace
}  // namespace brightpost
