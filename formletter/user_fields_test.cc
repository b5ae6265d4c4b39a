/*
 * Checks how stored singles become record numbers and how fields are cut from a user record,
 * including records that end inside or before a field and number fields that are too short.
 */
#include "formletter/user_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace brightpost::formletter {
namespace {

TEST(StoredRecordNumber, WholeNumbersFromOneOnly) {
  struct Case {
    double value;
    std::optional<std::int64_t> number;
  };
  const Case cases[] = {
      {1, 1},   {16777216, 16777216}, {2.25, 2}, {2.75, 3}, {0, {}}, {0.25, {}},
      {-1, {}}, {1e20, {}},           {0.5, {}},  // rounds to 0, the even neighbour
  };
  // 2.25 and 2.75 go to the nearest whole number, 2 and 3; 1e20 is above the accepted limit and
  // gives no number.
  for (const Case& c : cases) {
    EXPECT_EQ(StoredRecordNumber(*MbfSingle::FromDouble(c.value)), c.number) << c.value;
  }
}

TEST(UserFieldBytes, FieldsAtTheirOffsetsCutToTheRecord) {
  std::array<UserFieldDef, 10> fields{};
  fields[0].fieldLength = 3;
  fields[1].fieldLength = 4;
  fields[2].fieldLength = 2;
  const UserFieldLayout layout = LayoutOfUserFields(fields);
  const std::string record = "abcdefghi";
  const Bytes bytes(reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes, fields, layout, 0)), "abc");
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes, fields, layout, 1)), "defg");
  // The lengths 3, 4 and 2 put the fields at offsets 0, 3 and 7, so an 8-byte record keeps one
  // byte of the third field and a 7-byte record none.
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes.first(8), fields, layout, 2)), "h");
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes.first(7), fields, layout, 2)), "");
  EXPECT_EQ(UserFieldText(UserFieldBytes(bytes, fields, layout, 3)), "");  // not defined

  // A number field narrower than 4 bytes lacks its exponent byte: 0.
  EXPECT_TRUE(UserFieldNumber(bytes.first(3)).IsZero());
  EXPECT_EQ(UserFieldNumber(bytes.first(4)).bytes[3], 'd');
}

}  // namespace
}  // namespace brightpost::formletter
