#include "formletter/date_format.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace brightpost::formletter {

namespace {

constexpr std::array<std::string_view, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kShortMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kLongWeekdays = {
    "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
constexpr std::array<std::string_view, 7> kShortWeekdays = {"Sat", "Sun", "Mon", "Tue",
                                                            "Wed", "Thu", "Fri"};
constexpr std::array<int, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                  181, 212, 243, 273, 304, 334};

// The count runs over the years 11 (1911) to 110 (2010); the leap years among
// them are 12, 16, ..., 108 (2000 is one, and no other century year is in range).
constexpr int kFirstLeapYear = 12;
constexpr int kLastLeapYear = 108;

bool IsLeapYearNumber(int y) { return y >= kFirstLeapYear && y <= kLastLeapYear && y % 4 == 0; }

// Two characters of DateText as a number; both are always digits.
int TwoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

std::string DateText(double value) {
  if (!(value >= 0.0 && value <= 999999.0) || std::floor(value) != value) return "00/00/00";
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(value));
  const std::string_view d(digits, 6);
  std::string text;
  text.reserve(8);
  text.append(d.substr(2, 2)).append("/").append(d.substr(4, 2)).append("/").append(d.substr(0, 2));
  return text;
}

std::string_view Century(int twoDigitYear) { return twoDigitYear < 11 ? "20" : "19"; }

std::string_view LongMonthName(int month) {
  return month >= 1 && month <= 12 ? kLongMonths[static_cast<std::size_t>(month - 1)] : "";
}

std::string_view ShortMonthName(int month) {
  return month >= 1 && month <= 12 ? kShortMonths[static_cast<std::size_t>(month - 1)] : "";
}

int WeekdayIndex(int twoDigitYear, int month, int day) {
  if (month < 1 || month > 12) return -1;
  int y = twoDigitYear;
  if (y <= 10) y += 100;
  long days = static_cast<long>(y - 11) * 365;
  for (int leap = kFirstLeapYear; leap <= kLastLeapYear && leap < y; leap += 4) ++days;
  days += kDaysBeforeMonth[static_cast<std::size_t>(month - 1)];
  if (month >= 3 && IsLeapYearNumber(y)) ++days;
  days += day;
  const long w = days % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

std::string_view LongWeekdayName(int index) {
  return index >= 0 && index < 7 ? kLongWeekdays[static_cast<std::size_t>(index)] : "";
}

std::string_view ShortWeekdayName(int index) {
  return index >= 0 && index < 7 ? kShortWeekdays[static_cast<std::size_t>(index)] : "";
}

std::string FormatDate(double value, char dateFormat) {
  const std::string text = DateText(value);
  const std::string_view t(text);
  const std::string_view mm = t.substr(0, 2);
  const std::string_view dd = t.substr(3, 2);
  const std::string_view yy = t.substr(6, 2);
  const int month = TwoDigits(t, 0);
  const int year = TwoDigits(t, 6);
  const std::string fullYear = std::string(Century(year)).append(yy);
  const auto weekday = [&] { return WeekdayIndex(year, month, TwoDigits(t, 3)); };
  const auto dayAndYear = [&] { return std::string(dd).append(", ").append(fullYear); };
  std::string result;
  switch (dateFormat) {
    case '2':
      result.append(LongWeekdayName(weekday())).append(" ").append(ShortMonthName(month));
      return result.append(" ").append(dayAndYear());
    case '3':
      result.append(ShortWeekdayName(weekday())).append(" ").append(ShortMonthName(month));
      return result.append(" ").append(dayAndYear());
    case '4':
      result.append(ShortWeekdayName(weekday())).append(" ").append(LongMonthName(month));
      return result.append(" ").append(dayAndYear());
    case '5':
      return result.append(ShortMonthName(month)).append(" ").append(dayAndYear());
    case '6':
      return result.append(LongMonthName(month)).append(" ").append(fullYear);
    case '7':
      return result.append(LongMonthName(month)).append(" ").append(dayAndYear());
    case '8':
      return result.append(mm).append(dd);
    case '9':
      return result.append(mm).append(yy);
    case '0':
      return fullYear;
    default:
      return text;
  }
}

}  // namespace brightpost::formletter
