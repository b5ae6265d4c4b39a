#include "selection/date_entry.h"

#include <charconv>
#include <limits>

namespace brightpost::selection {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Beyond this many whole digits the value is past the largest double.
constexpr std::size_t kMaxWholeDigits = std::numeric_limits<double>::max_exponent10;

}  // namespace

double ReadNumber(std::string_view text) {
  bool negative = false;
  bool signSeen = false;
  bool pointSeen = false;
  bool digitSeen = false;
  std::size_t wholeDigits = 0;  // significant digits before the point
  std::string number;
  for (char c : text) {
    if (c == ' ') continue;
    if ((c == '-' || c == '+') && !signSeen && !digitSeen && !pointSeen) {
      signSeen = true;
      negative = c == '-';
    } else if (c == '.' && !pointSeen) {
      pointSeen = true;
      number += c;
    } else if (IsDigit(c)) {
      digitSeen = true;
      if (!pointSeen && (wholeDigits > 0 || c != '0')) ++wholeDigits;
      number += c;
    } else {
      break;
    }
  }
  if (!digitSeen) return 0.0;
  double value = 0.0;
  if (wholeDigits > kMaxWholeDigits) {
    value = std::numeric_limits<double>::max();
  } else {
    // from_chars ignores the locale, so a decimal comma locale cannot change the reading.
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range)
      value = 0.0;  // a fraction below the smallest double
  }
  return negative ? -value : value;
}

NormalisedDate NormaliseDateEntry(std::string_view typed) {
  std::string s;
  for (char c : typed) {
    if (IsDigit(c)) s += c;
  }
  const std::size_t digitCount = s.size();
  if (s.size() < 8 && digitCount < 6) s.insert(s.begin(), '0');
  if (s.size() < 8) s.resize(8, '0');
  // The old rule marks characters 6-8 as filled whenever characters 5-8 are
  // zeros. With five or more digits typed that happens only for the year 00 and
  // would move the typed digits (12/25/00 became 01/22/50), so a date of 2000
  // could not be entered; such entries keep their digits as typed.
  if (digitCount < 5 && s.compare(4, 4, "0000") == 0) s.replace(5, 3, "xxx");
  if (s.compare(5, 3, "000") == 0) s.replace(6, 2, "xx");

  char slots[6] = {'0', '0', '0', '0', '0', '0'};  // d1..d6
  int j = 7;
  for (int position = 8; position >= 1; --position) {
    char c = s[static_cast<std::size_t>(position - 1)];
    if (c == '0' && position >= 7) c = 'x';
    if (c == 'x') continue;
    --j;
    if (j > 0) slots[j - 1] = c;
  }

  NormalisedDate date;
  date.dateText = {slots[0], slots[1], '/', slots[2], slots[3], '/', slots[4], slots[5]};
  const std::string_view text(date.dateText);
  date.accepted = text.substr(0, 2) <= "12" && text.substr(3, 2) <= "31";
  if (date.accepted) {
    const auto digit = [&](int k) { return slots[k] - '0'; };
    date.dateNumber = ((digit(4) * 10 + digit(5)) * 100 + digit(0) * 10 + digit(1)) * 100 +
                      digit(2) * 10 + digit(3);
  }
  return date;
}

}  // namespace brightpost::selection
