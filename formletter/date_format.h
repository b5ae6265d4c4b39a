#pragma once
// Stored YYMMDD dates in the ten print formats of the merge export.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/format/codec.h"

namespace brightpost::formletter {

// MM/DD/YY of a stored value written as six digits YYMMDD (51124 -> "11/24/05").
// A value that is not a whole number from 0 to 999999 (negative, a fraction,
// seven digits or more) is no date and gives "00/00/00".
std::string DateText(double value);

// "20" when the two-digit year is below 11, else "19" (00-10 are 2000-2010).
std::string_view Century(int twoDigitYear);

// Month names for 1-12; any other month gives the empty text.
std::string_view LongMonthName(int month);
std::string_view ShortMonthName(int month);

// The weekday index of a date (0 Saturday, 1 Sunday, ..., 6 Friday), counted from
// 1 January 1911; right for every valid date from 1911 to 2010. -1 when the
// month is outside 1-12 (the count has no days before such a month).
int WeekdayIndex(int twoDigitYear, int month, int day);

// Weekday names for 0-6; any other index gives the empty text.
std::string_view LongWeekdayName(int index);
std::string_view ShortWeekdayName(int index);

// The value in the print format dateFormat ('1'-'9', '0'; any other character
// prints as '1'). The value 0 gives "00/00/00" and its derived texts: callers
// for which 0 means "no date" (the letter K) test for it themselves. Month and
// weekday names outside their tables are empty.
std::string FormatDate(double value, char dateFormat);

// Room for the longest print format ("Wednesday September 24, 1987" and more).
inline constexpr std::size_t kDateRoom = 40;
using DateBuffer = std::array<char, kDateRoom>;

// FormatDate written into `out` without allocating; the view is of `out`.
std::string_view FormatDate(double value, char dateFormat, DateBuffer& out);

// The same for a stored single, worked out on its bits (no floating point): the merge
// walk's path, a date or two per record.
std::string_view FormatDate(const MbfSingle& value, char dateFormat, DateBuffer& out);

// The same written at `out`, which has room for kDateRoom characters (past the text's end
// some may be written over); returns the end of the text.
char* WriteDate(const MbfSingle& value, char dateFormat, char* out);

// WriteDate in one print format, for many dates: the text of each month of each year
// (00-99) is made once, with its day left open, so that a date is the month's text with
// the day's digits put in (and the weekday's name before it, in the forms that have one).
class DateWriter {
 public:
  explicit DateWriter(char dateFormat);
  // WriteDate(value, dateFormat, out): room for kDateRoom characters at `out`.
  char* Write(const MbfSingle& value, char* out) const;

 private:
  static constexpr std::size_t kMonthText = 24;  // the longest text after a weekday and more
  struct Month {
    std::array<char, kMonthText> text{};  // after the weekday's name, with the day as "00"
    std::uint8_t length = 0;
    std::uint8_t dayAt = 0;    // where the day's two digits go in text (at its end: none)
    std::uint8_t weekday = 0;  // the weekday of the month's day 0 (0-6), 7 for month 0
  };
  static constexpr int kMonths = 13;  // 0-12 of each year
  char dateFormat_;
  int weekdayForm_ = 0;        // 0 none, 1 long names, 2 short names
  std::vector<Month> months_;  // at year * kMonths + month
};

// The six digits YYMMDD a stored single prints as: its value when that is a whole number
// from 0 to 999999, else 0 (as DateText has it).
int StoredDateDigits(const MbfSingle& value);

}  // namespace brightpost::formletter
