#include "cli/cp437_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/csv.h"

namespace brightpost::cli {
namespace {

TEST(Cp437TextTest, EveryByteHasItsOwnCharacterAndComesBack) {
  std::set<char32_t> seen;
  Cp437Encoder encoder;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437Char(static_cast<std::uint8_t>(b));
    // Two bytes sharing a character could not both come back, so uniqueness is what makes the
    // round trip below possible.
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its character";
    // Encode refuses control characters, so a byte decoding to one could be exported but not
    // imported again.
    EXPECT_FALSE(cp < 0x20 || cp == 0x7F) << "byte " << b << " decodes to a control character";
    std::string utf8;
    AppendCp437AsUtf8(utf8, std::string(1, static_cast<char>(b)));
    EXPECT_TRUE(IsValidUtf8(utf8));
    std::string back;
    ASSERT_TRUE(encoder.Encode(utf8, back)) << "byte " << b;
    EXPECT_EQ(back, std::string(1, static_cast<char>(b))) << "byte " << b;
  }
  EXPECT_EQ(encoder.changes(), 0);
}

TEST(Cp437TextTest, DecodesLettersAndGraphics) {
  std::string out;
  // Bytes 01 and 10 are control codes in ASCII but have graphics in CP437: a smiling face and a
  // triangle.
  AppendCp437AsUtf8(out, "Caf\x82 \xC9\xCD\xBB \x01 \x10");
  EXPECT_EQ(out, "Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x98\xBA \xE2\x96\xBA");
}

TEST(Cp437TextTest, TransliteratesWhatCp437Lacks) {
  struct Case {
    const char* in;
    const char* out;  // CP437 bytes
    int changes;
  };
  const Case cases[] = {
      {"Andr\xC3\xA9", "Andr\x82", 0},  // é is in CP437
      {"Erd\xC5\x91s", "Erd\x94s", 1},  // ő -> ö
      {"\xC5\xB0r", "\x9Ar", 1},        // Ű -> Ü
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA",
       "L\xA2"
       "dz",
       2},                                          // Łódź -> Lódz
      {"\xE2\x80\x9CHi\xE2\x80\x9D", "\"Hi\"", 2},  // “Hi” -> "Hi"
      {"O\xE2\x80\x99Neill", "O'Neill", 1},         // ’ -> '
      {"\xC5\x93uvre", "oeuvre", 1},                // œ -> oe
      {"\xC7\xBB", "\x86", 1},                      // ǻ -> å (the ring kept)
      {"\xC5\x9Ei\xC8\x99", "Sis", 2},              // Şiș
      {"a\xE2\x80\x94"
       "b",
       "a-b", 1},  // em dash
      // Decomposed text (a letter, then its combining accents) is composed first.
      {"Ko\xCC\x88ln", "K\x94ln", 0},     // o + U+0308 is ö
      {"Andre\xCC\x81", "Andr\x82", 0},   // e + U+0301 is é
      {"Erdo\xCC\x8Bs", "Erd\x94s", 1},   // o + U+030B is ő, then ö
      {"\xC5\x82o\xCC\x88", "l\x94", 1},  // ł, then a decomposed ö
      {"x\xCC\x88", "x", 1},              // no composed form: the accent goes
  };
  for (const Case& c : cases) {
    Cp437Encoder encoder;
    std::string out;
    ASSERT_TRUE(encoder.Encode(c.in, out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
    encoder.Commit();
    EXPECT_EQ(encoder.changes(), c.changes) << c.in;
  }
}

TEST(Cp437TextTest, RefusesWhatHasNoNearForm) {
  struct Case {
    const char* in;
    char32_t failed;
  };
  // The tab is turned away before any replacement is sought; the others go through the preferred
  // forms, accent removal and ICU's rules without a result.
  const Case cases[] = {
      {"\xE4\xB8\xAD", 0x4E2D},       // a Han character
      {"\xF0\x9F\x98\x80", 0x1F600},  // an emoji
      {"tab\there", 0x09},            // a control character
      {"\xE2\x82\xAC", 0x20AC},       // the euro sign
  };
  for (const Case& c : cases) {
    Cp437Encoder encoder;
    std::string out;
    char32_t failed = 0;
    EXPECT_FALSE(encoder.Encode(c.in, out, &failed)) << c.in;
    EXPECT_EQ(static_cast<std::uint32_t>(failed), static_cast<std::uint32_t>(c.failed)) << c.in;
  }
}

TEST(Cp437TextTest, CountsOnlyCommittedRowsAndTalliesEachChange) {
  Cp437Encoder encoder;
  std::string out;
  ASSERT_TRUE(encoder.Encode("\xC5\x82\xC5\x82", out));  // łł, then the row is refused
  encoder.Drop();
  // The ł now comes from the cache but must still be counted. Had Drop kept the first two, the
  // total would be 4 instead of 2.
  ASSERT_TRUE(encoder.Encode("\xC5\x82\xC5\x91", out));  // łő, kept
  encoder.Commit();
  EXPECT_EQ(encoder.changes(), 2);
  const TransliterationTally expected = {{{"\xC5\x82", "l"}, 1}, {{"\xC5\x91", "\xC3\xB6"}, 1}};
  EXPECT_EQ(encoder.tally(), expected);
}

}  // namespace
}  // namespace brightpost::cli
