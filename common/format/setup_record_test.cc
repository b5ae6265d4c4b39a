/*
 * Pins the set-up record's layout by reading encoded values at literal offsets, then checks that
 * decoding and encoding again gives back the same bytes.
 */
#include "common/format/setup_record.h"

#include <gtest/gtest.h>

namespace brightpost {
namespace {

TEST(SetupRecord, FieldsSitAtTheirOffsets) {
  SetupRecord r;
  r.Code(r.lpt1Codes, PrintMode::kEightLinesPerInch, 0) = 27;
  r.Code(r.lpt1Codes, PrintMode::kRegular, 9) = 999;
  r.foreground = 14;
  r.background = 1;
  r.border = 9;
  r.messageSeconds = 3;
  r.Code(r.lpt2Codes, PrintMode::kSixLinesPerInch, 1) = -1;
  r.formFeedCodes[0] = 12;
  r.barcodeCodes[9] = 16;
  r.reserved.fill(' ');
  const auto b = r.Encode();
  const auto at = [&](std::size_t offset) { return ReadInt16(b.data() + offset); };
  EXPECT_EQ(at(0), 27);
  // Mode 3, slot 9 is index 39, hence byte 78. The second printer block starts at 88, so its mode
  // 1, slot 1 (index 11) lies at 110.
  EXPECT_EQ(at(60 + 18), 999);
  EXPECT_EQ(at(80), 14);
  EXPECT_EQ(at(82), 1);
  EXPECT_EQ(at(84), 9);
  EXPECT_EQ(at(86), 3);
  EXPECT_EQ(at(88 + 20 + 2), -1);
  EXPECT_EQ(at(168), 12);
  EXPECT_EQ(at(188 + 18), 16);
  for (std::size_t i = 208; i < 348; ++i) ASSERT_EQ(b[i], ' ') << i;
  EXPECT_EQ(SetupRecord::Decode(b), r);
}

TEST(SetupRecord, KeepsAll348Bytes) {
  std::array<std::uint8_t, SetupRecord::kSize> image;
  // The varied pattern makes a swapped or shifted field show up, which a constant fill would hide.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 29 + 7);
  // The bar-code slots as a colour save leaves them: two blanks each, read as 8224.
  for (std::size_t i = 188; i < 348; ++i) image[i] = ' ';
  const SetupRecord r = SetupRecord::Decode(image);
  EXPECT_EQ(r.barcodeCodes[0], 8224);
  EXPECT_EQ(r.Encode(), image);
}

}  // namespace
}  // namespace brightpost
