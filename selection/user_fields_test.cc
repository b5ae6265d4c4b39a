/*
 * Checks how user fields and record numbers are read from stored bytes. Record numbers are tested
 * first with hand-picked values, then by comparing the bit arithmetic with floating-point rounding
 * over a grid of stored patterns. The field test slices one short text record, so each expected
 * string shows which bytes were taken.
 */
#include "selection/user_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brightpost::selection {
namespace {

TEST(StoredRecordNumber, WholeNumbersFromOneOnly) {
  struct Case {
    double value;
    std::optional<std::int64_t> number;
  };
  // 16777216 is 2^24, one more than 24 mantissa bits can hold, so it goes through the left shift.
  const Case cases[] = {
      {1, 1},   {16777216, 16777216}, {2.25, 2}, {2.75, 3}, {0, {}}, {0.25, {}},
      {-1, {}}, {1e20, {}},           {0.5, {}},  // rounds to 0, the even neighbour
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredRecordNumber(*MbfSingle::FromDouble(c.value)), c.number) << c.value;
  }
}

// Every exponent byte, both signs and mantissas around the rounding points: the number
// worked out on the stored bits is the value rounded half to even.
TEST(StoredRecordNumber, AgreesWithTheRoundedValueOfEveryExponent) {
  // The 23 stored bits, without the hidden one. With exponent byte 130, 0x200000 is 2.5 and must
  // give 2, while 0x600000 is 3.5 and must give 4.
  const std::uint32_t mantissas[] = {0,        1,        0x3FFFFF, 0x400000, 0x400001,
                                     0x200000, 0x600000, 0x7FFFFF, 0x123456, 0x7FFFFE};
  for (int exponent = 0; exponent < 256; ++exponent) {
    for (const std::uint32_t m : mantissas) {
      for (const std::uint8_t sign : {0, 0x80}) {
        MbfSingle value;
        value.bytes = {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
                       static_cast<std::uint8_t>(((m >> 16) & 0x7F) | sign),
                       static_cast<std::uint8_t>(exponent)};
        const double rounded = std::nearbyint(value.ToDouble());
        // 1e15 repeats kLargestRecordNumber, which is local to user_fields.cc, so the two must
        // change together.
        const std::optional<std::int64_t> expected =
            rounded >= 1.0 && rounded <= 1e15 ? std::optional<std::int64_t>(rounded) : std::nullopt;
        EXPECT_EQ(StoredRecordNumber(value), expected) << exponent << " " << m << " " << +sign;
      }
    }
  }
}

TEST(UserFieldBytes, FieldsAtTheirOffsetsCutToTheRecord) {
  std::array<UserFieldDef, 10> fields{};
  fields[0].fieldLength = 3;
  fields[1].fieldLength = 4;
  fields[2].fieldLength = 2;
  // The offsets come out as 0, 3 and 7, so a record cut to 8 bytes keeps one byte of the third
  // field and one cut to 7 keeps none.
  const UserFieldLayout layout = LayoutOfUserFields(fields);
  const std::string record = "abcdefghi";
  const Bytes bytes(reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes, fields, layout, 0)), "abc");
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes, fields, layout, 1)), "defg");
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes.first(8), fields, layout, 2)), "h");
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes.first(7), fields, layout, 2)), "");
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes, fields, layout, 3)), "");  // not defined

  // A number field narrower than 4 bytes lacks its exponent byte: 0.
  EXPECT_TRUE(UserFieldNumber(bytes.first(3)).IsZero());
  EXPECT_EQ(UserFieldNumber(bytes.first(4)).bytes[3], 'd');
}

}  // namespace
}  // namespace brightpost::selection
