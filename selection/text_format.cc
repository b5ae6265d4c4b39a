#include "selection/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace brightpost::selection {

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

std::string_view StandardNumberText(double value, NumberBuffer& out) {
  // Every stored single is finite; anything else has no digits to print.
  if (value == 0.0 || !std::isfinite(value)) {
    out[0] = ' ';
    out[1] = '0';
    return {out.data(), 2};
  }
  // Rounded correctly to 7 significant digits, carries included (9999999.5 -> 1.000000e+07),
  // as printf's %.6e does: "-d.dddddde+xx".
  std::array<char, 32> sci;
  const char* const sciEnd = std::to_chars(sci.data(), sci.data() + sci.size(), value,
                                           std::chars_format::scientific, kSignificantDigits - 1)
                                 .ptr;
  const bool negative = sci[0] == '-';
  const char* p = sci.data() + (negative ? 1 : 0);
  std::array<char, kSignificantDigits> digits;
  digits[0] = p[0];
  std::copy_n(p + 2, kSignificantDigits - 1, digits.begin() + 1);
  int count = kSignificantDigits;
  while (count > 1 && digits[static_cast<std::size_t>(count - 1)] == '0') --count;
  const char* e = p + 1 + kSignificantDigits;  // the 'e'
  int exponent = 0;                            // value = d.ddd x 10^exponent
  std::from_chars(e + (e[1] == '+' ? 2 : 1), sciEnd, exponent);

  char* w = out.data();
  *w++ = negative ? '-' : ' ';
  const auto put = [&w, &digits](int from, int to) {
    for (int i = from; i < to; ++i) *w++ = digits[static_cast<std::size_t>(i)];
  };
  // The fixed form is used while it needs at most 7 digit places (the leading
  // zeros after the point of a small fraction count); otherwise the exponent form.
  if (exponent >= 0 && exponent < kSignificantDigits) {
    const int wholeDigits = exponent + 1;
    if (count <= wholeDigits) {
      put(0, count);
      w = std::fill_n(w, wholeDigits - count, '0');
    } else {
      put(0, wholeDigits);
      *w++ = '.';
      put(wholeDigits, count);
    }
  } else if (exponent < 0 && -exponent - 1 + count <= kSignificantDigits) {
    *w++ = '.';
    w = std::fill_n(w, -exponent - 1, '0');
    put(0, count);
  } else {
    put(0, 1);
    if (count > 1) {
      *w++ = '.';
      put(1, count);
    }
    *w++ = 'E';
    *w++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) *w++ = '0';
    w = std::to_chars(w, out.data() + out.size(), magnitude).ptr;
  }
  return {out.data(), static_cast<std::size_t>(w - out.data())};
}

std::string StandardNumberText(double value) {
  NumberBuffer buffer;
  return std::string(StandardNumberText(value, buffer));
}

char* WriteQuarterNumber(const MbfSingle& value, char* out) {
  const int exponent = value.bytes[3];
  if (exponent == 0) {
    std::memcpy(out, "0.00", 4);
    return out + 4;
  }
  // value * 4 = m * 2^(e - 150), m the 24-bit mantissa with its hidden bit.
  const int shift = 150 - exponent;
  if (shift <= 0 || shift > 23) return nullptr;
  const std::uint32_t mantissa = ((std::uint32_t{value.bytes[2]} | 0x80) << 16) |
                                 (std::uint32_t{value.bytes[1]} << 8) | value.bytes[0];
  if ((mantissa & ((std::uint32_t{1} << shift) - 1)) != 0) return nullptr;
  const std::uint32_t quarters = mantissa >> shift;
  constexpr std::uint32_t kMostQuarters = 4 * 100000;
  if (quarters >= kMostQuarters) return nullptr;
  const bool negative = (value.bytes[2] & 0x80) != 0;
  const std::uint32_t whole = quarters >> 2;
  const std::uint32_t fraction = quarters & 3;
  char* w = out;
  // A leading blank only with an odd number of quarters (two decimals of its own); the
  // sign's place is written either way and kept when it is wanted.
  *w = negative ? '-' : ' ';
  w += (negative || fraction % 2 == 1) ? 1 : 0;
  if (whole != 0 || fraction == 0) {
    w = std::to_chars(w, w + 8, whole).ptr;
  }
  static constexpr std::array<std::array<char, 4>, 4> kDecimals = {
      {{'.', '0', '0', 0}, {'.', '2', '5', 0}, {'.', '5', '0', 0}, {'.', '7', '5', 0}}};
  std::memcpy(w, kDecimals[fraction].data(), 4);
  return w + 3;
}

bool QuarterNumberText(const MbfSingle& value, NumberBuffer& out, std::string_view& text) {
  const char* const end = WriteQuarterNumber(value, out.data());
  if (end == nullptr) return false;
  text = std::string_view(out.data(), static_cast<std::size_t>(end - out.data()));
  return true;
}

std::string_view NumberText(const MbfSingle& value, NumberBuffer& out) {
  std::string_view quick;
  if (QuarterNumberText(value, out, quick)) return quick;
  return NumberText(value.ToDouble(), out);
}

std::string_view NumberText(double value, NumberBuffer& out) {
  const std::string_view t = StandardNumberText(value, out);
  const std::string_view s = t.front() == ' ' ? t.substr(1) : t;
  // The exponent form goes out as it is: ".00" after it would make it no number.
  if (t.find('E') != std::string_view::npos) return t;
  const std::size_t point = t.find('.');
  const auto append = [&](std::string_view tail) {
    std::copy(tail.begin(), tail.end(), out.begin() + static_cast<std::ptrdiff_t>(t.size()));
    return std::string_view(s.data(), s.size() + tail.size());
  };
  if (point == std::string_view::npos) return append(".00");
  if (point + 2 == t.size()) return append("0");
  return t;
}

std::string NumberText(const MbfSingle& value) {
  NumberBuffer buffer;
  return std::string(NumberText(value, buffer));
}

std::string ZipText(std::string_view zip) {
  if (!TakesHyphen(zip)) return std::string(zip);
  std::string result(zip.substr(0, 5));
  result += '-';
  result.append(zip.substr(5));
  return result;
}

char* WriteStoredZip(const std::array<char, 9>& zip, char* out) {
  const bool hyphen = TakesHyphen(std::string_view(zip.data(), zip.size()));
  if constexpr (std::endian::native == std::endian::little) {
    // Both forms built in two words, one taken without a branch (the add-on is there or
    // not from record to record): characters 1-8, and the 9th (hyphen form: 9th and 10th).
    std::uint64_t stored;
    std::memcpy(&stored, zip.data(), sizeof stored);
    const auto last = static_cast<std::uint8_t>(zip[8]);
    constexpr std::uint64_t kFive = (std::uint64_t{1} << 40) - 1;
    const std::uint64_t hyphened =
        (stored & kFive) | (std::uint64_t{'-'} << 40) | (((stored >> 40) & 0xFFFF) << 48);
    const std::uint64_t first = QuotesToApostrophes(hyphen ? hyphened : stored);
    // The hyphen form's characters 9-10 are digits or blanks; the stored 9th may be a quote.
    const std::uint32_t storedLast = last == '"' ? '\'' : last;
    const std::uint32_t tail =
        hyphen ? static_cast<std::uint32_t>((stored >> 56) | (std::uint32_t{last} << 8))
               : storedLast;
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + 8, &tail, 2);
    // Up to the last character that is no blank.
    const std::size_t firstKept = (BitWidth(first ^ (kOnes * ' ')) + 7) / 8;
    const bool ninth = (tail & 0xFF) != ' ';
    const bool tenth = hyphen && (tail >> 8) != ' ';
    return out + (tenth ? 10 : ninth ? 9 : firstKept);
  }
  ZipBuffer buffer;
  return WriteCleanText(ZipText(std::string_view(zip.data(), zip.size()), buffer), out);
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

}  // namespace brightpost::selection
