#include "formletter/date_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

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

// A name padded to a fixed width, so that it goes into a text as one copy of a constant
// size (the text then ends after its own characters): a name of variable length would be
// a call of its own, several million times in a walk.
struct PaddedName {
  static constexpr std::size_t kWidth = 16;
  std::array<char, kWidth> text{};
  std::size_t length = 0;
};

template <std::size_t N>
constexpr std::array<PaddedName, N + 1> PaddedNames(const std::array<std::string_view, N>& names) {
  std::array<PaddedName, N + 1> padded{};  // the last one empty: a number out of range
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t c = 0; c < names[i].size(); ++c) padded[i].text[c] = names[i][c];
    padded[i].length = names[i].size();
  }
  return padded;
}

constexpr auto kPaddedLongMonths = PaddedNames(kLongMonths);
constexpr auto kPaddedShortMonths = PaddedNames(kShortMonths);
constexpr auto kPaddedLongWeekdays = PaddedNames(kLongWeekdays);
constexpr auto kPaddedShortWeekdays = PaddedNames(kShortWeekdays);

// Month 1-12 or weekday 0-6 in its padded table; any other number the empty name.
template <std::size_t N>
const PaddedName& PaddedAt(const std::array<PaddedName, N>& names, int at, int first) {
  const auto i = static_cast<std::size_t>(at - first);
  return i < N - 1 ? names[i] : names[N - 1];
}

// The count runs over the years 11 (1911) to 110 (2010); the leap years among
// them are 12, 16, ..., 108 (2000 is one, and no other century year is in range).
constexpr int kFirstLeapYear = 12;
constexpr int kLastLeapYear = 108;

bool IsLeapYearNumber(int y) { return y >= kFirstLeapYear && y <= kLastLeapYear && y % 4 == 0; }

// Two characters of DateText as a number; both are always digits.
int TwoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

int DateDigitsOf(double value) {
  if (value >= 0.0 && value <= 999999.0 && std::floor(value) == value)
    return static_cast<int>(value);
  return 0;
}

// DateText of the digits YYMMDD into 8 characters at `out`.
void WriteDateText(int v, char* out) {
  const auto two = [](int n, char* at) {
    at[0] = static_cast<char>('0' + n / 10);
    at[1] = static_cast<char>('0' + n % 10);
  };
  two(v / 100 % 100, out);
  out[2] = '/';
  two(v % 100, out + 3);
  out[5] = '/';
  two(v / 10000, out + 6);
}

}  // namespace

std::string DateText(double value) {
  std::string text(8, ' ');
  WriteDateText(DateDigitsOf(value), text.data());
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
  // One day more for each leap year from kFirstLeapYear up to the year before y.
  const int lastBefore = std::min(y - 1, kLastLeapYear);
  if (lastBefore >= kFirstLeapYear) days += (lastBefore - kFirstLeapYear) / 4 + 1;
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

int StoredDateDigits(const MbfSingle& value) {
  // value = m * 2^(e - 152), m the 24-bit mantissa with its hidden bit, e the exponent byte.
  const int exponent = value.bytes[3];
  if (exponent == 0 || (value.bytes[2] & 0x80) != 0) return 0;  // 0 or negative
  const std::uint32_t mantissa = ((std::uint32_t{value.bytes[2]} | 0x80) << 16) |
                                 (std::uint32_t{value.bytes[1]} << 8) | value.bytes[0];
  const int shift = 152 - exponent;  // bits below the point
  // 2^23 and more is above 999999; below 1 is no whole number (0 was taken above).
  if (shift <= 0 || shift > 23) return 0;
  if ((mantissa & ((std::uint32_t{1} << shift) - 1)) != 0) return 0;  // a fraction
  const std::uint32_t whole = mantissa >> shift;
  return whole <= 999999 ? static_cast<int>(whole) : 0;
}

namespace {

std::string_view FormatDateDigits(int digits, char dateFormat, DateBuffer& out) {
  char text[8];
  WriteDateText(digits, text);
  const std::string_view t(text, sizeof text);
  const std::string_view mm = t.substr(0, 2);
  const std::string_view dd = t.substr(3, 2);
  const std::string_view yy = t.substr(6, 2);
  const int month = TwoDigits(t, 0);
  const int year = TwoDigits(t, 6);
  const std::string_view century = Century(year);
  const auto weekday = [&] { return WeekdayIndex(year, month, TwoDigits(t, 3)); };
  char* w = out.data();
  // Every part is of a bounded length; together they fit the buffer.
  const auto put = [&w](std::string_view part) { w = std::copy(part.begin(), part.end(), w); };
  // A name goes in whole with its padding; the padding is written over by what follows,
  // or lies past the text's end. Every name starts within 11 characters of the text's
  // start, so the padding stays inside the buffer.
  static_assert(11 + PaddedName::kWidth <= std::tuple_size_v<DateBuffer>);
  const auto putName = [&w](const PaddedName& name) {
    std::memcpy(w, name.text.data(), PaddedName::kWidth);
    w += name.length;
  };
  const auto longMonth = [&] { putName(PaddedAt(kPaddedLongMonths, month, 1)); };
  const auto shortMonth = [&] { putName(PaddedAt(kPaddedShortMonths, month, 1)); };
  const auto longWeekday = [&] { putName(PaddedAt(kPaddedLongWeekdays, weekday(), 0)); };
  const auto shortWeekday = [&] { putName(PaddedAt(kPaddedShortWeekdays, weekday(), 0)); };
  const auto fullYear = [&] {
    put(century);
    put(yy);
  };
  const auto dayAndYear = [&] {
    put(dd);
    put(", ");
    fullYear();
  };
  switch (dateFormat) {
    case '2':
      longWeekday();
      put(" ");
      shortMonth();
      put(" ");
      dayAndYear();
      break;
    case '3':
      shortWeekday();
      put(" ");
      shortMonth();
      put(" ");
      dayAndYear();
      break;
    case '4':
      shortWeekday();
      put(" ");
      longMonth();
      put(" ");
      dayAndYear();
      break;
    case '5':
      shortMonth();
      put(" ");
      dayAndYear();
      break;
    case '6':
      longMonth();
      put(" ");
      fullYear();
      break;
    case '7':
      longMonth();
      put(" ");
      dayAndYear();
      break;
    case '8':
      put(mm);
      put(dd);
      break;
    case '9':
      put(mm);
      put(yy);
      break;
    case '0':
      fullYear();
      break;
    default:
      put(t);
      break;
  }
  return {out.data(), static_cast<std::size_t>(w - out.data())};
}

}  // namespace

std::string_view FormatDate(double value, char dateFormat, DateBuffer& out) {
  return FormatDateDigits(DateDigitsOf(value), dateFormat, out);
}

std::string_view FormatDate(const MbfSingle& value, char dateFormat, DateBuffer& out) {
  return FormatDateDigits(StoredDateDigits(value), dateFormat, out);
}

std::string FormatDate(double value, char dateFormat) {
  DateBuffer buffer;
  return std::string(FormatDate(value, dateFormat, buffer));
}

}  // namespace brightpost::formletter
