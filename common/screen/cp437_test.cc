/*
 * Checks the code page 437 table in both directions, byte to code point and UTF-8 text to bytes,
 * with control codes shown as glyphs.
 */
#include "common/screen/cp437.h"

#include <gtest/gtest.h>

namespace brightpost {
namespace {

TEST(Cp437, GlyphsOfTheScreensAndControlCodes) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
  } cases[] = {{0, 0x20},     {7, 0x2022},   {8, 0x25D8},   {16, 0x25BA},  {22, 0x25AC},
               {27, 0x2190},  {127, 0x2302}, {186, 0x2551}, {187, 0x2557}, {188, 0x255D},
               {196, 0x2500}, {199, 0x255F}, {182, 0x2562}, {200, 0x255A}, {201, 0x2554},
               {205, 0x2550}, {'A', 'A'},    {130, 0x00E9}, {255, 0x20}};
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << int(c.byte);
}

TEST(Cp437, Utf8BothWays) {
  EXPECT_EQ(Cp437ToUtf8("\x10 \x16\xC9"), "► ▬╔");
  EXPECT_EQ(Utf8ToCp437("► ▬╔é"), "\x10 \x16\xC9\x82");
  EXPECT_EQ(Utf8ToCp437("€"), "?");
  EXPECT_EQ(UnicodeToCp437(U'é'), std::uint8_t{130});
  EXPECT_FALSE(UnicodeToCp437(U'€').has_value());
  // Stops before 255, which shows as a blank: 0x20 maps back to byte 32, so 255 cannot make the
  // round trip.
  for (int b = 128; b < 255; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b))), b) << b;
  }
}

}  // namespace
}  // namespace brightpost
