#include "formletter/date_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace brightpost::formletter {

namespace {

constexpr std::array<std::string_view, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kShortMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Saturday comes first because the day count gives 1 for 1 January 1911, a Sunday; the order must
// match the remainders of WeekdayIndex.
constexpr std::array<std::string_view, 7> kLongWeekdays = {
    "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
constexpr std::array<std::string_view, 7> kShortWeekdays = {"Sat", "Sun", "Mon", "Tue",
                                                            "Wed", "Thu", "Fri"};
// Counts for a common year; WeekdayIndex adds the leap day itself from March on.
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

// The count runs over the years 11 (1911) to 110 (2010); the leap years among
// them are 12, 16, ..., 108 (2000 is one, and no other century year is in range).
constexpr int kFirstLeapYear = 12;
constexpr int kLastLeapYear = 108;

constexpr bool IsLeapYearNumber(int y) {
  return y >= kFirstLeapYear && y <= kLastLeapYear && y % 4 == 0;
}

// The days from 1 January 1911 to day 0 of a month (1-12) of a two-digit year (00-10 are
// 2000-2010): the weekday count of the month's days starts from it.
constexpr long DaysBeforeDayOne(int twoDigitYear, int month) {
  int y = twoDigitYear;
  if (y <= 10) y += 100;
  long days = static_cast<long>(y - 11) * 365;
  // One day more for each leap year from kFirstLeapYear up to the year before y.
  const int lastBefore = std::min(y - 1, kLastLeapYear);
  if (lastBefore >= kFirstLeapYear) days += (lastBefore - kFirstLeapYear) / 4 + 1;
  days += kDaysBeforeMonth[static_cast<std::size_t>(month - 1)];
  if (month >= 3 && IsLeapYearNumber(y)) ++days;
  return days;
}

// Per two-digit year and month (1-12, at year * 12 + month - 1): that count modulo 7, so
// that a day's weekday is one addition and one remainder away. The count never falls
// below 0 for a year of 00-99.
constexpr std::array<std::uint8_t, 1200> kMonthWeekdays = [] {
  std::array<std::uint8_t, 1200> table{};
  for (int y = 0; y < 100; ++y) {
    for (int m = 1; m <= 12; ++m) {
      table[static_cast<std::size_t>(y * 12 + m - 1)] =
          static_cast<std::uint8_t>(DaysBeforeDayOne(y, m) % 7);
    }
  }
  return table;
}();

// The two digits of 0-99, for the parts of a date.
constexpr std::array<std::array<char, 2>, 100> kTwoDigits = [] {
  std::array<std::array<char, 2>, 100> table{};
  for (int n = 0; n < 100; ++n) {
    table[static_cast<std::size_t>(n)] = {static_cast<char>('0' + n / 10),
                                          static_cast<char>('0' + n % 10)};
  }
  return table;
}();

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
  const long w = (DaysBeforeDayOne(twoDigitYear, month) + day) % 7;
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
  // 0 (a zero exponent), a negative value, one of 2^23 and more (above 999999), below 1, or
  // with a fraction is no date; the tests take no branch (dates of 0 are many).
  const int exponent = value.bytes[3];
  const std::uint32_t mantissa = ((std::uint32_t{value.bytes[2]} | 0x80) << 16) |
                                 (std::uint32_t{value.bytes[1]} << 8) | value.bytes[0];
  const int shift = 152 - exponent;           // bits below the point
  const int kept = std::clamp(shift, 1, 23);  // in range for the arithmetic
  const std::uint32_t whole = mantissa >> kept;
  const bool date = (exponent != 0) & ((value.bytes[2] & 0x80) == 0) & (shift == kept) &
                    ((mantissa & ((std::uint32_t{1} << kept) - 1)) == 0) & (whole <= 999999);
  return date ? static_cast<int>(whole) : 0;
}

namespace {

// The date of the digits YYMMDD (0-999999) in a print format, written at `out`, which has
// room for kDateRoom characters; returns the end of the text.
char* WriteDateDigits(int digits, char dateFormat, char* out) {
  const int year = digits / 10000;
  const int monthAndDay = digits - year * 10000;
  const int month = monthAndDay / 100;
  const int day = monthAndDay - month * 100;
  const auto& yy = kTwoDigits[static_cast<std::size_t>(year)];
  const auto& mm = kTwoDigits[static_cast<std::size_t>(month)];
  const auto& dd = kTwoDigits[static_cast<std::size_t>(day)];
  const auto& century = kTwoDigits[year < 11 ? 20 : 19];
  const bool validMonth = month >= 1 && month <= 12;
  // The empty name (the last of each table) for a month outside 1-12.
  const auto monthAt = static_cast<std::size_t>(validMonth ? month - 1 : 12);
  const auto weekday = [&] {
    return validMonth ? (kMonthWeekdays[static_cast<std::size_t>(year * 12 + month - 1)] + day) % 7
                      : 7;
  };
  char* w = out;
  const auto put = [&w](std::string_view part) { w = std::copy(part.begin(), part.end(), w); };
  const auto putTwo = [&w](const std::array<char, 2>& two) {
    std::memcpy(w, two.data(), 2);
    w += 2;
  };
  // A name goes in whole with its padding; the padding is written over by what follows,
  // or lies past the text's end. Every name starts within 11 characters of the text's
  // start, so the padding stays inside the room.
  static_assert(11 + PaddedName::kWidth <= kDateRoom);
  const auto putName = [&w](const PaddedName& name) {
    std::memcpy(w, name.text.data(), PaddedName::kWidth);
    w += name.length;
  };
  const auto longMonth = [&] { putName(kPaddedLongMonths[monthAt]); };
  const auto shortMonth = [&] { putName(kPaddedShortMonths[monthAt]); };
  const auto longWeekday = [&] {
    putName(kPaddedLongWeekdays[static_cast<std::size_t>(weekday())]);
  };
  const auto shortWeekday = [&] {
    putName(kPaddedShortWeekdays[static_cast<std::size_t>(weekday())]);
  };
  const auto fullYear = [&] {
    putTwo(century);
    putTwo(yy);
  };
  const auto dayAndYear = [&] {
    putTwo(dd);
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
      putTwo(mm);
      putTwo(dd);
      break;
    case '9':
      putTwo(mm);
      putTwo(yy);
      break;
    case '0':
      fullYear();
      break;
    default:
      putTwo(mm);
      put("/");
      putTwo(dd);
      put("/");
      putTwo(yy);
      break;
  }
  return w;
}

std::string_view FormatDateDigits(int digits, char dateFormat, DateBuffer& out) {
  return {out.data(),
          static_cast<std::size_t>(WriteDateDigits(digits, dateFormat, out.data()) - out.data())};
}

}  // namespace

std::string_view FormatDate(double value, char dateFormat, DateBuffer& out) {
  return FormatDateDigits(DateDigitsOf(value), dateFormat, out);
}

std::string_view FormatDate(const MbfSingle& value, char dateFormat, DateBuffer& out) {
  return FormatDateDigits(StoredDateDigits(value), dateFormat, out);
}

DateWriter::DateWriter(char dateFormat)
    : dateFormat_(dateFormat),
      weekdayForm_(dateFormat == '2'                        ? 1
                   : dateFormat == '3' || dateFormat == '4' ? 2
                                                            : 0),
      months_(100 * kMonths) {
  // Each month's text from the general writer: day 0 and day 77 fall on the same weekday,
  // so the two texts differ just in the day's digits, after the same weekday's name.
  // Month 0 (a date of 0 among them) has no name and no weekday.
  const std::array<PaddedName, 8>* names = weekdayForm_ == 1   ? &kPaddedLongWeekdays
                                           : weekdayForm_ == 2 ? &kPaddedShortWeekdays
                                                               : nullptr;
  for (int year = 0; year < 100; ++year) {
    for (int month = 0; month < kMonths; ++month) {
      Month& m = months_[static_cast<std::size_t>(year * kMonths + month)];
      m.weekday = month == 0 ? 7 : kMonthWeekdays[static_cast<std::size_t>(year * 12 + month - 1)];
      std::array<char, kDateRoom> zero;
      std::array<char, kDateRoom> other;
      const auto zeroLength = static_cast<std::size_t>(
          WriteDateDigits(year * 10000 + month * 100, dateFormat, zero.data()) - zero.data());
      WriteDateDigits(year * 10000 + month * 100 + 77, dateFormat, other.data());
      const std::size_t skip = names != nullptr ? (*names)[m.weekday].length : 0;
      if (zeroLength - skip > kMonthText)
        throw std::logic_error("a date form longer than its room");
      m.length = static_cast<std::uint8_t>(zeroLength - skip);
      std::copy_n(zero.begin() + static_cast<std::ptrdiff_t>(skip), m.length, m.text.begin());
      // Where the day goes; a form without it has its place past the text (written over
      // by what follows it, or lying past the value's end).
      m.dayAt = m.length;
      for (std::size_t i = skip; i < zeroLength; ++i) {
        if (zero[i] != other[i]) {
          m.dayAt = static_cast<std::uint8_t>(i - skip);
          break;
        }
      }
    }
  }
}

namespace {

// The weekday of day 0-99 of a month whose day 0 falls on `first` (0-6; 7 for a month
// without weekdays, whose days all give 7, the empty name).
constexpr std::array<std::array<std::uint8_t, 100>, 8> kWeekdayOfDay = [] {
  std::array<std::array<std::uint8_t, 100>, 8> table{};
  for (int first = 0; first < 8; ++first) {
    for (int day = 0; day < 100; ++day) {
      table[static_cast<std::size_t>(first)][static_cast<std::size_t>(day)] =
          static_cast<std::uint8_t>(first == 7 ? 7 : (first + day) % 7);
    }
  }
  return table;
}();

}  // namespace

char* DateWriter::Write(const MbfSingle& value, char* out) const {
  const int digits = StoredDateDigits(value);
  const int year = digits / 10000;
  const int monthAndDay = digits - year * 10000;
  const int month = monthAndDay / 100;
  const int day = monthAndDay - month * 100;
  // A month above 12 (no name, no weekday) through the general writer.
  if (month >= kMonths) return WriteDateDigits(digits, dateFormat_, out);
  const Month& m = months_[static_cast<std::size_t>(year * kMonths + month)];
  char* w = out;
  if (weekdayForm_ != 0) {
    const std::size_t weekday = kWeekdayOfDay[m.weekday][static_cast<std::size_t>(day)];
    const PaddedName& name =
        (weekdayForm_ == 1 ? kPaddedLongWeekdays : kPaddedShortWeekdays)[weekday];
    std::memcpy(w, name.text.data(), PaddedName::kWidth);
    w += name.length;
  }
  // The weekday's name is 9 characters at most: the month's text fits the room whole, and
  // so do the day's digits at its end in a form without them.
  static_assert(9 + kMonthText <= kDateRoom);
  std::memcpy(w, m.text.data(), kMonthText);
  std::memcpy(w + m.dayAt, kTwoDigits[static_cast<std::size_t>(day)].data(), 2);
  return w + m.length;
}

char* WriteDate(const MbfSingle& value, char dateFormat, char* out) {
  return WriteDateDigits(StoredDateDigits(value), dateFormat, out);
}

std::string FormatDate(double value, char dateFormat) {
  DateBuffer buffer;
  return std::string(FormatDate(value, dateFormat, buffer));
}

}  // namespace brightpost::formletter
