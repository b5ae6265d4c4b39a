/*
 * Checks the merge value texts against tables of literal results. Numbers pass through MbfSingle
 * first, so the expected text is that of the stored single, not of the double in the table; zip
 * results pass through CleanText, so trailing blanks are gone before the comparison.
 */
#include "formletter/text_format.h"

#include <gtest/gtest.h>

namespace brightpost::formletter {
namespace {

// The conversion's result is dereferenced unchecked, so pass only values that FromDouble can
// convert.
MbfSingle Single(double value) { return *MbfSingle::FromDouble(value); }

TEST(CleanText, TrimsTrailingBlanksAndTurnsQuotesIntoApostrophes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"Acme      ", "Acme"},
      {"  lead and  inner  ", "  lead and  inner"},
      {"The \"Best\" Co.", "The 'Best' Co."},
      {"          ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanText(c.in), c.out) << "[" << c.in << "]";
}

TEST(NumberText, StandardFormAsTheOldBasicPrintedIt) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {0, " 0"},
      {12, " 12"},
      {12.5, " 12.5"},
      {0.5, " .5"},
      {-3, "-3"},
      {1234567, " 1234567"},
      {1234.56, " 1234.56"},  // the single is 1234.560059...; 7 digits drop the tail
      {0.1, " .1"},
      {-0.0625, "-.0625"},
      {9999999.0, " 9999999"},
      {0.0000001, " .0000001"},  // still 7 digit places
      // Beyond 7 digit places: the exponent form.
      {10000000, " 1E+07"},
      {12345678, " 1.234568E+07"},
      {9999999.5, " 1E+07"},
      {0.00000015, " 1.5E-07"},
      {0.01234567, " 1.234567E-02"},
      {-2.5e-20, "-2.5E-20"},
  };
  // 0.0000001 needs 6 zeros and 1 digit, 7 places, and stays fixed; 0.00000015 has 2 digits, needs
  // 8 and takes the exponent form.
  for (const Case& c : cases) {
    EXPECT_EQ(StandardNumberText(Single(c.value).ToDouble()), c.text) << c.value;
  }
  // The extremes of the stored format keep a two-digit exponent.
  EXPECT_EQ(StandardNumberText(MbfSingle{{0xFF, 0xFF, 0x7F, 0xFF}}.ToDouble()), " 1.701412E+38");
  // The last byte is the exponent and the top bit of the third the sign: this is -2^-128.
  EXPECT_EQ(StandardNumberText(MbfSingle{{0x00, 0x00, 0x80, 0x01}}.ToDouble()), "-2.938736E-39");
}

TEST(NumberText, TwoDecimalsAtLeast) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0.00"},
      {12, "12.00"},
      {7.5, "7.50"},
      {12.5, "12.50"},
      {0.5, ".50"},
      {-3, "-3.00"},
      {-4, "-4.00"},
      {12.25, " 12.25"},
      {-12.25, "-12.25"},
      {-0.5, "-.50"},
      {1234567, "1234567.00"},
      {0.125, " .125"},
      {10000000, " 1E+07"},
      {12345678, " 1.234568E+07"},
  };
  // 12.5 has one decimal, so it loses its blank and gains a zero; 12.25 has two and comes back
  // unchanged, blank included.
  for (const Case& c : cases) EXPECT_EQ(NumberText(Single(c.value)), c.text) << c.value;
  // An exponent byte of 0 is 0 whatever the other bytes hold.
  EXPECT_EQ(NumberText(MbfSingle{{0x12, 0x34, 0xD6, 0x00}}), "0.00");
}

TEST(ZipText, HyphenOnlyForDigitsWithAnAddOn) {
  struct Case {
    std::string_view zip;
    std::string_view written;  // after CleanText, as the merge file gets it
  };
  const Case cases[] = {
      {"123456789", "12345-6789"}, {"12345    ", "12345"}, {"1234A6789", "1234A6789"},
      {"K1A 0B1  ", "K1A 0B1"},    {"         ", ""},      {"12345  89", "12345-  89"},
      {"1234 5678", "1234 -5678"},
  };
  // A blank passes like a digit, so "1234 5678" is split after its fifth character, the blank; one
  // letter, as in "1234A6789", prevents the hyphen.
  for (const Case& c : cases) EXPECT_EQ(CleanText(ZipText(c.zip)), c.written) << c.zip;
}

}  // namespace
}  // namespace brightpost::formletter
