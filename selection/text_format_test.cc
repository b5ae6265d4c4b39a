#include "selection/text_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

namespace brightpost::selection {
namespace {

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
  for (const Case& c : cases) {
    EXPECT_EQ(StandardNumberText(Single(c.value).ToDouble()), c.text) << c.value;
  }
  // The extremes of the stored format keep a two-digit exponent.
  EXPECT_EQ(StandardNumberText(MbfSingle{{0xFF, 0xFF, 0x7F, 0xFF}}.ToDouble()), " 1.701412E+38");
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
  for (const Case& c : cases) EXPECT_EQ(NumberText(Single(c.value)), c.text) << c.value;
  // An exponent byte of 0 is 0 whatever the other bytes hold.
  EXPECT_EQ(NumberText(MbfSingle{{0x12, 0x34, 0xD6, 0x00}}), "0.00");
}

// The standard form built the plain way, from printf's %.6e: the reference for the
// formatter that writes into a fixed buffer.
std::string ReferenceStandardText(double value) {
  if (value == 0.0 || !std::isfinite(value)) return " 0";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6e", value);
  const std::string text(buffer);
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(buffer + e + 1);
  const int count = static_cast<int>(digits.size());
  std::string result(1, text.front() == '-' ? '-' : ' ');
  if (exponent >= 0 && exponent < 7) {
    const auto whole = static_cast<std::size_t>(exponent + 1);
    if (digits.size() <= whole) return result + digits + std::string(whole - digits.size(), '0');
    return result + digits.substr(0, whole) + "." + digits.substr(whole);
  }
  if (exponent < 0 && -exponent - 1 + count <= 7) {
    return result + "." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  result += digits.front();
  if (count > 1) result += "." + digits.substr(1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return result + tail;
}

std::string ReferenceNumberText(const MbfSingle& value) {
  const std::string t = ReferenceStandardText(value.ToDouble());
  const std::string s = t.front() == ' ' ? t.substr(1) : t;
  if (t.find('E') != std::string::npos) return t;
  const std::size_t point = t.find('.');
  if (point == std::string::npos) return s + ".00";
  if (point + 2 == t.size()) return s + "0";
  return t;
}

// Every exponent byte with random mantissas and signs, and the mantissas next to the
// rounding edges: the same text as the reference, in both number forms.
TEST(NumberText, SameAsPrintfAcrossTheWholeRange) {
  std::mt19937 random(15);
  int checked = 0;
  for (int exponent = 0; exponent < 256; ++exponent) {
    for (int i = 0; i < 600; ++i) {
      MbfSingle single;
      const std::uint32_t bits = random();
      std::uint32_t mantissa = bits & 0xFFFFFF;
      if (i < 8) mantissa = (i & 1 ? 0x7FFFFF : 0) ^ static_cast<std::uint32_t>(i >> 1);
      single.bytes = {static_cast<std::uint8_t>(mantissa), static_cast<std::uint8_t>(mantissa >> 8),
                      static_cast<std::uint8_t>(mantissa >> 16),
                      static_cast<std::uint8_t>(exponent)};
      const std::string expected = ReferenceStandardText(single.ToDouble());
      NumberBuffer buffer;
      ASSERT_EQ(StandardNumberText(single.ToDouble(), buffer), expected) << single.ToDouble();
      ASSERT_EQ(StandardNumberText(single.ToDouble()), expected);
      const std::string merged = ReferenceNumberText(single);
      ASSERT_EQ(NumberText(single, buffer), merged) << single.ToDouble();
      ASSERT_EQ(NumberText(single), merged);
      ++checked;
    }
  }
  for (const double value : {9999999.5, 999999.95, 0.00000012345675, 1e-7, 1e7, -1e7, 0.5, 1.0}) {
    NumberBuffer buffer;
    EXPECT_EQ(StandardNumberText(value, buffer), ReferenceStandardText(value)) << value;
  }
  EXPECT_EQ(checked, 256 * 600);
}

// The whole quarters take a way of their own: every one near 0 and near the bound of
// that way (below and above it), a random spread between, and the values just off a
// quarter, each the reference's text.
TEST(NumberText, WholeQuartersAsTheStandardForm) {
  const auto check = [](double value) {
    const MbfSingle single = Single(value);
    NumberBuffer buffer;
    ASSERT_EQ(NumberText(single, buffer), ReferenceNumberText(single)) << value;
  };
  constexpr int kBound = 4 * 100000;
  for (int q = -4000; q <= 4000; ++q) check(q / 4.0);
  for (int q = kBound - 4000; q <= kBound + 4000; ++q) {
    check(q / 4.0);
    check(-q / 4.0);
  }
  std::mt19937 random(3);
  for (int i = 0; i < 20000; ++i) {
    const int q = static_cast<int>(random() % kBound);
    check((i % 2 == 0 ? q : -q) / 4.0);
    check((q + 0.5) / 4.0);  // an eighth: the general way
  }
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
  for (const Case& c : cases) EXPECT_EQ(CleanText(ZipText(c.zip)), c.written) << c.zip;
}

// The stored zip field cleaned in one piece against CleanText(ZipText(...)), for every field
// of nine characters drawn from a digit, a blank, a double quote and a letter.
TEST(ZipText, StoredFieldWrittenCleanAsTheTwoSteps) {
  const std::string_view alphabet = "1 \"A";
  std::array<char, 9> zip;
  for (std::uint32_t n = 0; n < 262144; ++n) {  // 4 to the 9th
    std::uint32_t rest = n;
    for (char& c : zip) {
      c = alphabet[rest % 4];
      rest /= 4;
    }
    std::array<char, 16> out;
    const std::string_view written(
        out.data(), static_cast<std::size_t>(WriteStoredZip(zip, out.data()) - out.data()));
    ASSERT_EQ(written, CleanText(ZipText(std::string_view(zip.data(), zip.size()))))
        << std::string_view(zip.data(), zip.size());
  }
}

}  // namespace
}  // namespace brightpost::selection
