#pragma once
// The texts of single merge values: cleaned text fields, numbers as the old
// BASIC printed them, and the zip code with its hyphen.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/format/codec.h"

namespace brightpost::selection {

// Trailing blanks removed, every double quote replaced by an apostrophe;
// leading and inner blanks are kept.
std::string CleanText(std::string_view text);

// The number of characters of CleanText(text): text without its trailing blanks.
inline std::size_t CleanTextSize(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// std::bit_width without a branch on 0 (where the value ends must decide no branch: the
// blank fields of a list are many and come unpredictably).
inline std::size_t BitWidth(std::uint64_t x) {
  return static_cast<std::size_t>(64 - std::countl_zero(x | 1)) - (x == 0 ? 1 : 0);
}

// Eight characters at a time: `kOnes * c` holds c in each of the eight bytes.
inline constexpr std::uint64_t kOnes = 0x0101010101010101;

// 0x80 in each byte of `word` that is 0, and nothing else.
inline std::uint64_t ZeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = kOnes * 0x7F;
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// The eight characters of `word` with every double quote turned into an apostrophe.
inline std::uint64_t QuotesToApostrophes(std::uint64_t word) {
  const std::uint64_t x = word ^ (kOnes * '"');
  // A quick test first (it never misses a quote): most texts have none.
  if (((x - kOnes) & ~x & (kOnes * 0x80)) == 0) return word;
  const std::uint64_t mask = (ZeroBytes(x) >> 7) * 0xFF;
  return (word & ~mask) | ((kOnes * '\'') & mask);
}

#if defined(__SSE2__)
// The 16 characters of `text` at `at` cleaned into `out` at the same place; returns the
// end of the last character that is no blank so far (`kept` when the block has none).
[[gnu::always_inline]] inline std::size_t CleanBlock(const char* text, char* out, std::size_t at,
                                                     std::size_t kept) {
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  const auto others =
      static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank)) & 0xFFFF);
  const __m128i quotes = _mm_cmpeq_epi8(block, quote);
  block = _mm_or_si128(_mm_andnot_si128(quotes, block), _mm_and_si128(quotes, apostrophe));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), block);
  const std::size_t end = at + BitWidth(others);
  return others != 0 ? end : kept;
}
#endif

// The same for 8 characters (on a little-endian machine).
[[gnu::always_inline]] inline std::size_t CleanWord(const char* text, char* out, std::size_t at,
                                                    std::size_t kept) {
  std::uint64_t word;
  std::memcpy(&word, text + at, sizeof word);
  const std::uint64_t others = word ^ (kOnes * ' ');  // bytes that are no blank
  const std::size_t end = at + (BitWidth(others) + 7) / 8;
  word = QuotesToApostrophes(word);
  std::memcpy(out + at, &word, sizeof word);
  return others != 0 ? end : kept;
}

// Writes CleanText(text) at `out` without building a string; returns its end. `out`
// has room for text.size() characters: a text of eight or more goes over whole, 16 or 8
// characters at a time, with its trailing blanks after the cleaned text. Where the value
// ends decides no branch, so the short values in wide fields cost no mispredictions.
inline char* WriteCleanText(std::string_view text, char* out) {
#if defined(__SSE2__)
  constexpr std::size_t kBlock = 16;
  if (text.size() >= kBlock) {
    std::size_t kept = 0;  // the end of the last character that is no blank
    for (std::size_t at = 0; at + kBlock < text.size(); at += kBlock) {
      kept = CleanBlock(text.data(), out, at, kept);
    }
    // The last block, over the one before where they meet.
    kept = CleanBlock(text.data(), out, text.size() - kBlock, kept);
    return out + kept;
  }
#endif
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  if constexpr (std::endian::native == std::endian::little) {
    if (text.size() >= kWord) {
      std::size_t kept = 0;
      for (std::size_t at = 0; at + kWord < text.size(); at += kWord) {
        kept = CleanWord(text.data(), out, at, kept);
      }
      kept = CleanWord(text.data(), out, text.size() - kWord, kept);
      return out + kept;
    }
  }
  const std::size_t n = CleanTextSize(text);
  for (std::size_t at = 0; at < n; ++at) out[at] = text[at] == '"' ? '\'' : text[at];
  return out + n;
}

// Appends CleanText(text) to `out`.
void AppendCleanText(std::string_view text, std::string& out);

// The value in the suite's standard decimal form: a blank (0 and positive) or a
// minus sign, then at most 7 significant digits, no trailing zeros after the
// point, no zero before the point of a value below 1, no point when whole.
// Values that need more than 7 digit places print as d.ddddddE+xx. A value that
// is not finite (no stored single is) prints as 0.
std::string StandardNumberText(double value);

// Room for any number text below: a sign, 7 digits, a point, leading zeros or an exponent.
using NumberBuffer = std::array<char, 32>;

// StandardNumberText written into `out` without allocating; the view is of `out`.
std::string_view StandardNumberText(double value, NumberBuffer& out);

// A stored number as the merge writes it: two decimals at least (12 -> "12.00",
// 7.5 -> "7.50", 0.5 -> ".50", -3 -> "-3.00"); more decimals keep the leading
// blank (" 12.25"); the exponent form is passed on as the standard form has it.
std::string NumberText(const MbfSingle& value);

// NumberText written into `out` without allocating; the view is of `out`.
std::string_view NumberText(const MbfSingle& value, NumberBuffer& out);

// NumberText of a value that is a whole number of quarters below 100,000 in magnitude (the
// usual amounts of a list), worked out on the stored bits: at most 7 digits, so the
// standard form is the exact value. False, and `text` untouched, for any other value.
bool QuarterNumberText(const MbfSingle& value, NumberBuffer& out, std::string_view& text);

// QuarterNumberText written at `out`, which has room for kQuarterNumberRoom characters
// (one past the text may be written over); returns the end of the text, or nullptr for a
// value that is no such number.
inline constexpr std::size_t kQuarterNumberRoom = 12;
char* WriteQuarterNumber(const MbfSingle& value, char* out);

// NumberText of any value through the standard form (NumberText of a stored value takes
// a quicker way for whole quarters; both give the same text).
std::string_view NumberText(double value, NumberBuffer& out);

// The 9 characters of a zip field as written: "12345-6789" when every character
// is a digit or a blank and the add-on (characters 6-9) is not blank, otherwise
// the 9 characters as stored (trailing blanks kept; CleanText removes them).
std::string ZipText(std::string_view zip);

// Room for the hyphen form of a stored zip field.
using ZipBuffer = std::array<char, 10>;

// ZipText of a zip field of up to 9 characters without building a string: the view is
// of `buffer` when the hyphen goes in, else of `zip` itself. A longer text is cut to 9.
std::string_view ZipText(std::string_view zip, ZipBuffer& buffer);

// CleanText(ZipText(zip)) of a stored zip field written at `out` (room for 10 characters);
// returns its end. Whether the hyphen goes in decides no branch.
char* WriteStoredZip(const std::array<char, 9>& zip, char* out);

}  // namespace brightpost::selection
