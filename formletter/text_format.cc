#include "formletter/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brightpost::formletter {

namespace {

// A single holds a little more than 7 decimal digits; the old BASIC printed 7.
constexpr int kSignificantDigits = 7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string CleanText(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  std::string result(text.substr(0, n));
  std::replace(result.begin(), result.end(), '"', '\'');
  return result;
}

std::string StandardNumberText(double value) {
  // Every stored single is finite; anything else has no digits to print.
  if (value == 0.0 || !std::isfinite(value)) return " 0";
  // %.6e rounds correctly to 7 significant digits, carries included (9999999.5 -> 1.000000e+07).
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, value);
  const std::string_view text(buffer);
  const bool negative = text.front() == '-';
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (IsDigit(c)) digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(buffer + e + 1);  // value = d.ddd x 10^exponent
  const int count = static_cast<int>(digits.size());

  std::string result(1, negative ? '-' : ' ');
  // The fixed form is used while it needs at most 7 digit places (the leading
  // zeros after the point of a small fraction count); otherwise the exponent form.
  if (exponent >= 0 && exponent < kSignificantDigits) {
    const int wholeDigits = exponent + 1;
    if (count <= wholeDigits) {
      result += digits;
      result.append(static_cast<std::size_t>(wholeDigits - count), '0');
    } else {
      result += digits.substr(0, static_cast<std::size_t>(wholeDigits));
      result += '.';
      result += digits.substr(static_cast<std::size_t>(wholeDigits));
    }
    return result;
  }
  if (exponent < 0 && -exponent - 1 + count <= kSignificantDigits) {
    result += '.';
    result.append(static_cast<std::size_t>(-exponent - 1), '0');
    result += digits;
    return result;
  }
  result += digits.front();
  if (count > 1) {
    result += '.';
    result += digits.substr(1);
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  result += tail;
  return result;
}

std::string NumberText(const MbfSingle& value) {
  const std::string t = StandardNumberText(value.ToDouble());
  const std::string s = t.front() == ' ' ? t.substr(1) : t;
  // The exponent form goes out as it is: ".00" after it would make it no number.
  if (t.find('E') != std::string::npos) return t;
  const std::size_t point = t.find('.');
  if (point == std::string::npos) return s + ".00";
  if (point + 2 == t.size()) return s + "0";
  return t;
}

std::string ZipText(std::string_view zip) {
  const bool digitsAndBlanks =
      std::all_of(zip.begin(), zip.end(), [](char c) { return IsDigit(c) || c == ' '; });
  const std::string_view addOn = zip.size() > 5 ? zip.substr(5) : std::string_view();
  const bool addOnBlank = std::all_of(addOn.begin(), addOn.end(), [](char c) { return c == ' '; });
  if (digitsAndBlanks && !addOnBlank) {
    return std::string(zip.substr(0, 5)) + "-" + std::string(addOn);
  }
  return std::string(zip);
}

}  // namespace brightpost::formletter
