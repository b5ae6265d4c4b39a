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

// The hyphen goes in when every character is a digit or a blank and the add-on is not
// blank. A stored zip field (9 characters) is looked at eight characters at a time.
bool TakesHyphen(std::string_view zip) {
  constexpr std::size_t kStored = 9;
  if constexpr (std::endian::native == std::endian::little) {
    if (zip.size() == kStored) {
      std::uint64_t word;  // characters 1-8; character 9 apart
      std::memcpy(&word, zip.data(), sizeof word);
      const std::uint64_t blanks = ZeroBytes(word ^ (kOnes * ' '));
      const std::uint64_t highNibble3 = ZeroBytes((word & (kOnes * 0xF0)) ^ (kOnes * 0x30));
      const std::uint64_t lowAbove9 = (((word & (kOnes * 0x0F)) + kOnes * 0x06) & (kOnes * 0x10))
                                      << 3;
      const std::uint64_t digits = highNibble3 & ~lowAbove9;
      const char last = zip[kStored - 1];
      const bool digitsAndBlanks =
          (blanks | digits) == kOnes * 0x80 && (last == ' ' || IsDigit(last));
      constexpr std::uint64_t kAddOn = (kOnes * 0x80) << 40;  // characters 6-8
      const bool addOnBlank = (blanks & kAddOn) == kAddOn && last == ' ';
      return digitsAndBlanks && !addOnBlank;
    }
  }
  bool digitsAndBlanks = true;
  bool addOnBlank = true;
  for (std::size_t i = 0; i < zip.size(); ++i) {
    const bool blank = zip[i] == ' ';
    const bool digit = IsDigit(zip[i]);
    digitsAndBlanks = digitsAndBlanks && (blank || digit);
    addOnBlank = addOnBlank && (blank || i < 5);
  }
  return digitsAndBlanks && !addOnBlank;
}

}  // namespace

std::string CleanText(std::string_view text) {
  std::string result;
  AppendCleanText(text, result);
  return result;
}

void AppendCleanText(std::string_view text, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + text.size());
  out.resize(static_cast<std::size_t>(WriteCleanText(text, out.data() + at) - out.data()));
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
  if (!TakesHyphen(zip)) return std::string(zip);
  std::string result(zip.substr(0, 5));
  result += '-';
  result.append(zip.substr(5));
  return result;
}

std::string_view ZipText(std::string_view zip, ZipBuffer& buffer) {
  zip = zip.substr(0, buffer.size() - 1);
  if (!TakesHyphen(zip)) return zip;
  const std::string_view addOn = zip.substr(5);
  buffer[5] = '-';
  std::copy_n(zip.begin(), 5, buffer.begin());
  std::copy(addOn.begin(), addOn.end(), buffer.begin() + 6);
  return {buffer.data(), 6 + addOn.size()};
}

}  // namespace brightpost::formletter
