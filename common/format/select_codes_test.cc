/*
 * Checks the byte layout of the select-code record from the encoding side, the trimming from the
 * decoding side, and the cutting of texts that are too long. Expected entries are built by hand,
 * independently of the code under test.
 */
#include "common/format/select_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace brightpost {
namespace {

// Each replace swaps equal lengths, so the entry stays 30 bytes as long as the code fits 10 and
// the description 20.
std::string Entry(std::string_view code, std::string_view description) {
  std::string bytes(30, ' ');
  bytes.replace(0, code.size(), code);
  bytes.replace(10, description.size(), description);
  return bytes;
}

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

TEST(SelectCodeTableTest, EntriesSitAtThirtyByteSteps) {
  SelectCodeTable table;
  table[0] = {"A", "Active"};
  table[1] = {"B2", ""};
  table[35] = {"ZZZZZZZZZZ", "twenty characters ok"};
  const auto record = EncodeSelectCodes(table);
  const std::string bytes(record.begin(), record.end());
  EXPECT_EQ(bytes.substr(0, 30), Entry("A", "Active"));
  EXPECT_EQ(bytes.substr(30, 30), Entry("B2", ""));
  // Entries 2 to 34 are unused: 33 * 30 = 990 blanks, which puts entry 35 at byte 1050.
  EXPECT_EQ(bytes.substr(60, 990), Blanks(990));
  EXPECT_EQ(bytes.substr(1050, 30), "ZZZZZZZZZZtwenty characters ok");
  EXPECT_EQ(DecodeSelectCodes(record), table);
}

TEST(SelectCodeTableTest, DecodingDropsTrailingBlanksOnly) {
  std::array<std::uint8_t, kSelectCodeRecordSize> record;
  record.fill(' ');
  const std::string first = Entry(" x", "  two  words");
  std::copy(first.begin(), first.end(), record.begin());
  const SelectCodeTable table = DecodeSelectCodes(record);
  EXPECT_EQ(table[0].selCode, " x");
  EXPECT_EQ(table[0].selDescription, "  two  words");
  EXPECT_EQ(table[1], SelectCodeEntry{});
}

TEST(SelectCodeTableTest, LongerTextsAreCutToTheirWidths) {
  SelectCodeTable table;
  table[2] = {"ABCDEFGHIJKL", "a description of thirty chars."};
  const auto record = EncodeSelectCodes(table);
  const std::string bytes(record.begin(), record.end());
  // The 12-character code keeps 10 and the description its first 20. The blank entry after it
  // shows that nothing spilled over.
  EXPECT_EQ(bytes.substr(60, 30), "ABCDEFGHIJa description of thi");
  EXPECT_EQ(bytes.substr(90, 30), Blanks(30));
}

}  // namespace
}  // namespace brightpost
