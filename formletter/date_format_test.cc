#include "formletter/date_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace brightpost::formletter {
namespace {

TEST(FormatDate, TheTenFormatsOfTheMenuExample) {
  struct Case {
    char format;
    std::string_view text;
  };
  const Case cases[] = {
      {'1', "11/24/87"},
      {'2', "Tuesday Nov 24, 1987"},
      {'3', "Tue Nov 24, 1987"},
      {'4', "Tue November 24, 1987"},
      {'5', "Nov 24, 1987"},
      {'6', "November 1987"},
      {'7', "November 24, 1987"},
      {'8', "1124"},
      {'9', "1187"},
      {'0', "1987"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDate(871124, c.format), c.text) << c.format;
}

// Values are written without leading zeros, because a leading 0 would make an octal literal. Thus
// 51124 stands for 05-11-24 and 229 for 00-02-29, the leap day of 2000.
TEST(FormatDate, CenturyLeadingZerosAndTheYear2000) {
  struct Case {
    double value;
    char format;
    std::string_view text;
  };
  const Case cases[] = {
      {100101, '2', "Friday Jan 01, 2010"},
      {110101, '0', "1911"},
      {51124, '1', "11/24/05"},
      {51124, '5', "Nov 24, 2005"},
      {51124, '2', "Thursday Nov 24, 2005"},
      {229, '2', "Tuesday Feb 29, 2000"},
      {870704, '5', "Jul 04, 1987"},
      {991231, '4', "Fri December 31, 1999"},
      {10101, '9', "0101"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.value, c.format), c.text) << c.value << " format " << c.format;
  }
}

// Fixes the text for bad input, so that a change here shows up in the output. A bad month loses
// its names but keeps day and year, whereas a value outside the six digits, or with a fraction,
// prints like 0.
TEST(FormatDate, ValuesThatAreNoDatesGiveADefinedText) {
  struct Case {
    double value;
    char format;
    std::string_view text;
  };
  const Case cases[] = {
      {0, '1', "00/00/00"},
      {0, '2', "  00, 2000"},  // no weekday and no month name for month 00
      {0, '6', " 2000"},
      {0, '8', "0000"},
      {871324, '3', "  24, 1987"},           // month 13
      {879901, '5', " 01, 1987"},            // month 99
      {870230, '2', "Monday Feb 30, 1987"},  // an impossible day is counted on
      {870100, '7', "January 00, 1987"},
      {-871124, '1', "00/00/00"},   // negative
      {1871124, '1', "00/00/00"},   // seven digits
      {871124.5, '1', "00/00/00"},  // a fraction
      {1.7e38, '2', "  00, 2000"},
      {871124, 'x', "11/24/87"},  // an unknown format prints as format 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.value, c.format), c.text) << c.value << " format " << c.format;
  }
}

TEST(WeekdayIndex, AgreesWithTheCalendarFrom1911To2010) {
  using namespace std::chrono;
  // 100 years with 25 leap days make 36525 dates, covering the year 99 to 00 change and both ends
  // of the count.
  for (sys_days d = sys_days{year{1911} / January / 1}; d <= sys_days{year{2010} / December / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    // 2005 becomes 5, the two-digit form that WeekdayIndex maps back to its century.
    const int yy = static_cast<int>(ymd.year()) % 100;
    const int mm = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // The index counts from Saturday; the calendar's from Sunday.
    const int expected = static_cast<int>((weekday{d}.c_encoding() + 1) % 7);
    // The assertion ends the test at the first wrong date, as one error in the count would
    // otherwise repeat for thousands of days.
    ASSERT_EQ(WeekdayIndex(yy, mm, dd), expected) << yy << "-" << mm << "-" << dd;
  }
  EXPECT_EQ(WeekdayIndex(87, 0, 1), -1);
  EXPECT_EQ(WeekdayIndex(87, 13, 1), -1);
}

TEST(DateNames, TablesAndTheirEdges) {
  EXPECT_EQ(LongMonthName(9), "September");
  EXPECT_EQ(ShortMonthName(9), "Sep");
  EXPECT_EQ(LongMonthName(0), "");
  EXPECT_EQ(ShortMonthName(13), "");
  EXPECT_EQ(LongWeekdayName(0), "Saturday");
  EXPECT_EQ(ShortWeekdayName(6), "Fri");
  // -1 is what WeekdayIndex returns for a bad month, so the lookup must accept it.
  EXPECT_EQ(LongWeekdayName(-1), "");
  EXPECT_EQ(ShortWeekdayName(7), "");
  // 10 and 11 are the two sides of the century split.
  EXPECT_EQ(Century(10), "20");
  EXPECT_EQ(Century(11), "19");
}

// The writer of many dates in one format against the general one, for every month 0-15 of
// years around the century's turn and every day 0-99, and for values that are no dates.
TEST(DateWriter, AgreesWithFormatDate) {
  std::vector<MbfSingle> values;
  for (const int year : {0, 4, 10, 11, 12, 50, 87, 99}) {
    for (int month = 0; month <= 15; ++month) {
      for (int day = 0; day <= 99; ++day) {
        values.push_back(MbfSingle::FromWhole(year * 10000 + month * 100 + day));
      }
    }
  }
  for (const double other : {-871124.0, 0.5, 871124.5, 1e6, 1e9, 999999.0}) {
    values.push_back(*MbfSingle::FromDouble(other));
  }
  values.push_back(MbfSingle{});
  for (const char format : std::string_view("1234567890x")) {
    const DateWriter writer(format);
    for (const MbfSingle& value : values) {
      DateBuffer expected;
      std::array<char, kDateRoom> out;
      const std::string_view made(
          out.data(), static_cast<std::size_t>(writer.Write(value, out.data()) - out.data()));
      ASSERT_EQ(made, FormatDate(value, format, expected)) << format << " " << value.ToDouble();
    }
  }
}

}  // namespace

// A stored single's date is worked out on its bits: the same text as through its value,
// for every six-digit date, for random bits of every exponent (fractions, negatives and
// values past 999999 among them), in every format.
TEST(FormatDate, StoredSingleAsItsValue) {
  constexpr std::string_view kFormats = "1234567890x";
  DateBuffer a;
  DateBuffer b;
  for (int v = 0; v <= 999999; ++v) {
    const MbfSingle single = MbfSingle::FromWhole(v);
    const char format = kFormats[static_cast<std::size_t>(v) % kFormats.size()];
    ASSERT_EQ(FormatDate(single, format, a), FormatDate(single.ToDouble(), format, b)) << v;
    ASSERT_EQ(StoredDateDigits(single), v);
  }
  std::mt19937 random(11);
  for (int exponent = 0; exponent < 256; ++exponent) {
    for (int i = 0; i < 200; ++i) {
      const std::uint32_t bits = random();
      const MbfSingle single{{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                              static_cast<std::uint8_t>(bits >> 16),
                              static_cast<std::uint8_t>(exponent)}};
      for (const char format : kFormats) {
        ASSERT_EQ(FormatDate(single, format, a), FormatDate(single.ToDouble(), format, b))
            << single.ToDouble() << ' ' << format;
      }
    }
  }
}

}  // namespace brightpost::formletter
