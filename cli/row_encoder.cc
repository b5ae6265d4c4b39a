#include "cli/row_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "cli/cp437_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brightpost::cli {

namespace {

// What a text byte needs on its way out: 0 nothing (printable ASCII), 1 quoting in CSV
// (a comma or a quote), 2 decoding to UTF-8 (controls, 127 and the upper half).
struct ByteForm {
  std::uint8_t need;
  std::uint8_t length;  // of its UTF-8 form
  char utf8[4];         // its UTF-8 form, padded so that four bytes can be copied at once
};

const std::array<ByteForm, 256> kByteForms = [] {
  std::array<ByteForm, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    ByteForm& f = forms[static_cast<std::size_t>(b)];
    f.need = b < 0x20 || b >= 0x7F ? 2 : 0;
    std::string s;
    AppendCp437AsUtf8(s, std::string(1, static_cast<char>(b)));
    f.length = static_cast<std::uint8_t>(s.size());
    std::memcpy(f.utf8, s.data(), std::min<std::size_t>(s.size(), 4));
  }
  forms[','].need = 1;
  forms['"'].need = 1;
  return forms;
}();

// Text with a byte that needs quoting or decoding, byte by byte: n bytes after the
// trailing blanks are cut.
char* WriteOddText(char* p, const std::uint8_t* text, int n, bool csv) {
  unsigned need = 0;
  for (int i = 0; i < n; ++i) need |= kByteForms[text[i]].need;
  const bool quote = csv && (need & 1) != 0;
  if (quote) *p++ = '"';
  for (int i = 0; i < n; ++i) {
    const std::uint8_t b = text[i];
    const ByteForm& f = kByteForms[b];
    if (f.need < 2) {
      if (quote && b == '"') *p++ = '"';
      *p++ = static_cast<char>(b);
    } else {
      std::memcpy(p, f.utf8, 4);
      p += f.length;
    }
  }
  if (quote) *p++ = '"';
  return p;
}

// Text of any width, eight bytes at a time where it can.
char* WriteLongText(char* p, const std::uint8_t* text, int width, bool csv) {
  const int n = WidthWithoutTrailingBlanks(text, width);
  unsigned need = 0;
  for (int i = 0; i < n; ++i) need |= kByteForms[text[i]].need;
  if (!csv) need &= 2;
  if (need == 0) {
    std::memcpy(p, text, static_cast<std::size_t>(n));
    return p + n;
  }
  return WriteOddText(p, text, n, csv);
}

// Nine digits of a ZIP code as 12345-6789.
inline char* WriteZip(char* p, const std::uint8_t* text) {
  std::memcpy(p, text, 5);
  p[5] = '-';
  std::memcpy(p + 6, text + 5, 4);
  return p + 10;
}

#if defined(__SSE2__)
// For 16 bytes: a bit for each byte that is no blank, and one for each that needs more
// than a copy (below 0x20, 0x7F and the upper half; in CSV also a comma or a quote).
inline void Classify(__m128i v, bool csv, unsigned& solid, unsigned& odd) {
  solid =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & 0xFFFFu;
  // Signed bytes: the upper half is negative, so one compare finds it and the controls.
  __m128i bad =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  if (csv) {
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
  }
  odd = static_cast<unsigned>(_mm_movemask_epi8(bad));
}

// Text of up to 16 bytes, with 16 bytes readable at `text` and writable at `p`.
inline char* WriteText16(char* p, const std::uint8_t* text, int width, bool csv) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  unsigned solid, odd;
  Classify(v, csv, solid, odd);
  solid &= (1u << width) - 1;
  const int n = std::bit_width(solid);
  if ((odd & ((1u << n) - 1)) != 0) return WriteOddText(p, text, n, csv);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  return p + n;
}

// Text of 17 to 32 bytes, with 32 bytes readable at `text` and writable at `p`.
inline char* WriteText32(char* p, const std::uint8_t* text, int width, bool csv) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16));
  unsigned solidA, oddA, solidB, oddB;
  Classify(a, csv, solidA, oddA);
  Classify(b, csv, solidB, oddB);
  const std::uint32_t widthMask =
      width >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << static_cast<unsigned>(width)) - 1;
  const std::uint32_t solid = (solidA | (solidB << 16)) & widthMask;
  const int n = std::bit_width(solid);
  const std::uint32_t kept = n >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << n) - 1;
  if (((oddA | (oddB << 16)) & kept) != 0) return WriteOddText(p, text, n, csv);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), b);
  return p + n;
}

// Whether the first nine bytes are digits.
inline bool NineDigits(const std::uint8_t* text) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i ok = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  return (_mm_movemask_epi8(ok) & 0x1FF) == 0x1FF;
}

// The ZIP field at `text` (16 bytes readable) as 12345-6789 when it is nine digits, else
// as its first `length` bytes (plain text), at `p` (16 bytes writable), without a branch
// on which: five-digit and nine-digit codes come in no order.
inline char* WriteZipOrText(char* p, const std::uint8_t* text, int length) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const int nine =
      (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)) & 0x1FF) == 0x1FF;
  // Bytes 0-4 as they are, a hyphen, bytes 5-8 one place on.
  const __m128i first = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1);
  const __m128i rest = _mm_set_epi8(0, 0, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0);
  const __m128i hyphen = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '-', 0, 0, 0, 0, 0);
  const __m128i zip = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(v, first), _mm_and_si128(_mm_slli_si128(v, 1), rest)), hyphen);
  const __m128i pick = _mm_set1_epi8(static_cast<char>(-nine));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_or_si128(_mm_and_si128(pick, zip), _mm_andnot_si128(pick, v)));
  return p + (nine ? 10 : length);
}
#else
inline char* WriteText16(char* p, const std::uint8_t* text, int width, bool csv) {
  return WriteLongText(p, text, width, csv);
}
inline char* WriteText32(char* p, const std::uint8_t* text, int width, bool csv) {
  return WriteLongText(p, text, width, csv);
}
inline bool NineDigits(const std::uint8_t* text) {
  for (int i = 0; i < 9; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}
inline char* WriteZipOrText(char* p, const std::uint8_t* text, int length) {
  if (NineDigits(text)) return WriteZip(p, text);
  std::memcpy(p, text, static_cast<std::size_t>(length));
  return p + length;
}
#endif

// The four-digit forms of 0 to 9999 ("0000" to "9999"), and four bytes more, so that the
// last digits of any entry can be copied as four bytes.
struct FourDigits {
  std::array<char, 4 * 10000 + 4> text{};
  FourDigits() {
    for (int v = 0; v < 10000; ++v) {
      for (int i = 0, x = v; i < 4; ++i, x /= 10) {
        text[static_cast<std::size_t>(4 * v + 3 - i)] = static_cast<char>('0' + x % 10);
      }
    }
  }
};
const FourDigits kFourDigits;

// The last `count` (0 to 4) of the four digits of `value` (below 10^4), as four bytes: the
// bytes written past the digits are left for what follows to overwrite.
inline char* WriteLast(char* p, std::uint32_t value, int count) {
  std::memcpy(p, kFourDigits.text.data() + 4 * value + 4 - count, 4);
  return p + count;
}

// The bit width of a value below 2^63 (0 for 0), without the branch std::bit_width
// takes for 0 where the processor lacks a count of leading zeros.
inline int BitWidth(std::uint64_t value) { return 63 - __builtin_clzll((value << 1) | 1); }

constexpr std::uint32_t kPowersOf5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625};
constexpr std::uint32_t kPowersOf10[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};

// The decimal digits of a value below 10^8 (a digit for 0), without branches: the
// numbers of a list are anything from 0 to 8 digits long, in no order a processor could
// guess. Its eight digits with leading zeros come from two entries of the table; the
// zeros in front (but for the last digit) are counted and shifted out.
inline char* WriteWhole(char* p, std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  char eight[8];
  std::memcpy(eight, kFourDigits.text.data() + 4 * high, 4);
  std::memcpy(eight + 4, kFourDigits.text.data() + 4 * (value - high * 10000), 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t digits;  // the first digit in the lowest byte
  std::memcpy(&digits, eight, 8);
  const int zeros = __builtin_ctzll((digits ^ 0x3030303030303030ull) | (1ull << 56)) / 8;
  digits >>= 8 * zeros;
  std::memcpy(p, &digits, 8);
#else
  int zeros = 0;
  while (zeros < 7 && eight[zeros] == '0') ++zeros;
  std::memcpy(p, eight + zeros, static_cast<std::size_t>(8 - zeros));
#endif
  return p + 8 - zeros;
}

// MBF bytes as one little-endian word: the mantissa's 23 bits, the sign at bit 23, the
// exponent in the top byte (0: the value is 0).
inline std::uint32_t MbfWord(const std::uint8_t* b) {
  return b[0] | (static_cast<std::uint32_t>(b[1]) << 8) | (static_cast<std::uint32_t>(b[2]) << 16) |
         (static_cast<std::uint32_t>(b[3]) << 24);
}

// The general path of a number: FormatNumber, as WriteCell writes it.
char* WriteAnyMbf(char* p, std::uint32_t word) {
  MbfSingle m;
  for (int i = 0; i < 4; ++i) m.bytes[static_cast<std::size_t>(i)] = (word >> (8 * i)) & 0xFF;
  const std::string text = FormatNumber(m);
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Exactly `count` (1 to 8) digits of `value` (below 10^count), leading zeros kept.
inline char* WriteDigits(char* p, std::uint32_t value, int count) {
  if (count <= 4) return WriteLast(p, value, count);
  const std::uint32_t high = value / 10000;
  p = WriteLast(p, high, count - 4);
  return WriteLast(p, value - high * 10000, 4);
}

// A number (4 MBF bytes as one word) in its shortest round-trip decimal form. The value is
// M * 2^(shift - 23), M the 24-bit mantissa; with f bits after the binary point (f at most
// 8) its decimal has f digits after the point, and any decimal with fewer lies at least
// 5 * 10^-f from it. When that is more than half the float's spacing there (2^(shift -
// 24)), no shorter text reads back as the same float, so the exact digits are the
// shortest (and the closest): what std::to_chars writes in its fixed form, which the
// general path uses from 1e-4 up. Whole numbers below 2^24 are the case f = 0; anything
// else goes the general path.
inline char* WriteMbfWord(char* p, std::uint32_t word) {
  if ((word >> 24) == 0) {
    *p++ = '0';
    return p;
  }
  const int shift = static_cast<int>(word >> 24) - 129;
  if (shift < -8 || shift > 23) return WriteAnyMbf(p, word);
  const std::uint32_t mantissa = 0x800000u | (word & 0x7FFFFFu);
  const int fractionBits = 23 - shift;  // 0 to 31
  const int f = fractionBits - __builtin_ctz(mantissa);
  if (f > 0 && (f > 8 || (std::uint64_t{5} << (24 - shift)) <= kPowersOf10[f])) {
    return WriteAnyMbf(p, word);
  }
  if ((word & 0x800000u) != 0) *p++ = '-';
  if (f <= 0) return WriteWhole(p, mantissa >> fractionBits);
  p = WriteWhole(p, fractionBits >= 24 ? 0 : mantissa >> fractionBits);
  *p++ = '.';
  const std::uint32_t fraction =
      (mantissa & ((std::uint32_t{1} << fractionBits) - 1)) >> (fractionBits - f);  // below 2^f
  return WriteDigits(p, fraction * kPowersOf5[f], f);
}

// Whether a YYMMDD value from 1 to 991231 is a calendar day (with the years of FullYear),
// without branches.
inline bool IsCalendarDay(std::int32_t yymmdd) {
  const int yy = yymmdd / 10000;
  const int mm = yymmdd / 100 % 100;
  const int dd = yymmdd % 100;
  static constexpr std::uint8_t kDays[16] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Of the years 1911-2010 only 2000 is a multiple of 100, and a leap year: every fourth.
  const bool leap = yy % 4 == 0;
  const int days = kDays[mm & 15] + static_cast<int>(mm == 2 && leap);
  return (mm >= 1) & (mm <= 12) & (dd >= 1) & (dd <= days);
}

// The YYMMDD value of an MBF word that holds a whole number from 1 to 991231 that is a
// calendar day, else 0.
inline std::int32_t MbfDate(std::uint32_t word) {
  const int shift = static_cast<int>(word >> 24) - 129;
  const bool inRange = (word & 0x800000u) == 0 && static_cast<unsigned>(shift) <= 19;
  const int fractionBits = inRange ? 23 - shift : 23;
  const std::uint32_t mantissa = 0x800000u | (word & 0x7FFFFFu);
  const bool whole = (mantissa & ((1u << fractionBits) - 1)) == 0;
  const auto yymmdd = static_cast<std::int32_t>(mantissa >> fractionBits);
  return (inRange & whole & (yymmdd <= 991231) & IsCalendarDay(yymmdd)) ? yymmdd : 0;
}

inline int YearOf(int yy) { return yy < 11 ? 2000 + yy : 1900 + yy; }

#if defined(__SSE2__)
// Marks the blocks of 16 bytes of a row's image: in `solid` a bit for each byte that is no
// blank; returns whether any byte that `text` marks (0xFF) needs more than a copy
// (below 0x20, 0x7F, the upper half; in CSV also a comma or a quote). The mail record's
// fifteen blocks are a loop of a fixed length, which the compiler unrolls.
template <bool kCsv>
bool MarkBlocks(const std::uint8_t* image, const std::uint8_t* text, std::uint16_t* solid,
                std::size_t blocks) {
  const __m128i blank = _mm_set1_epi8(' ');
  __m128i anyOdd = _mm_setzero_si128();
  const auto mark = [&](std::size_t b) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(image + 16 * b));
    solid[b] = static_cast<std::uint16_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
    // Below 0x20, 0x7F and the upper half: one more is below 0x21 as a signed byte.
    __m128i bad = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x21));
    if (kCsv) {
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    }
    anyOdd = _mm_or_si128(
        anyOdd,
        _mm_and_si128(bad, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * b))));
  };
  constexpr std::size_t kMailBlocks = MailRecord::kSize / 16;
  static_assert(MailRecord::kSize % 16 == 0);
  for (std::size_t b = 0; b < kMailBlocks; ++b) mark(b);
  for (std::size_t b = kMailBlocks; b < blocks; ++b) mark(b);
  return _mm_movemask_epi8(anyOdd) != 0;
}
#endif

// A copy of a few bytes without a call: a user record of some tens of bytes.
inline void CopyShort(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  while (n >= 16) {
    std::memcpy(to, from, 16);
    to += 16;
    from += 16;
    n -= 16;
  }
  while (n >= 4) {
    std::memcpy(to, from, 4);
    to += 4;
    from += 4;
    n -= 4;
  }
  while (n > 0) {
    *to++ = *from++;
    --n;
  }
}

}  // namespace

char* WriteMbfNumber(char* p, const std::uint8_t* bytes) { return WriteMbfWord(p, MbfWord(bytes)); }

namespace {

using Step = RowEncoder::Step;
using Cell = RowEncoder::Cell;

// The plan of the cell of a column whose field begins at `offset` in the row's image.
constexpr Cell PlanOf(ColumnType type, int width, std::uint32_t offset) {
  Cell cell{Step::kTextLong, width, offset, 0};
  switch (type) {
    case ColumnType::kText:
      cell.step = width <= 16 ? Step::kText16 : width <= 32 ? Step::kText32 : Step::kTextLong;
      break;
    case ColumnType::kZip:
      cell.step = width == 9 ? Step::kZip : width <= 16 ? Step::kText16 : Step::kTextLong;
      break;
    case ColumnType::kDate:
      cell.step = Step::kDate;
      break;
    case ColumnType::kNumber:
    case ColumnType::kRecordNumber:
      cell.step = Step::kNumber;
      break;
  }
  if (cell.step == Step::kDate || cell.step == Step::kNumber) {
    cell.mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  } else {
    cell.mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  }
  return cell;
}

// The cells of every field of the mail record in its order (ListColumns; the encoder
// checks that its columns begin with these before it uses them).
constexpr Cell kMailCells[] = {
    PlanOf(ColumnType::kText, 1, 0),           PlanOf(ColumnType::kText, 30, 1),
    PlanOf(ColumnType::kText, 20, 31),         PlanOf(ColumnType::kText, 20, 51),
    PlanOf(ColumnType::kText, 30, 71),         PlanOf(ColumnType::kText, 30, 101),
    PlanOf(ColumnType::kText, 16, 131),        PlanOf(ColumnType::kText, 2, 147),
    PlanOf(ColumnType::kZip, 9, 149),          PlanOf(ColumnType::kText, 10, 158),
    PlanOf(ColumnType::kText, 17, 168),        PlanOf(ColumnType::kDate, 4, 185),
    PlanOf(ColumnType::kRecordNumber, 4, 189), PlanOf(ColumnType::kNumber, 4, 193),
    PlanOf(ColumnType::kText, 15, 197),        PlanOf(ColumnType::kText, 4, 212),
    PlanOf(ColumnType::kNumber, 4, 216),       PlanOf(ColumnType::kNumber, 4, 220),
    PlanOf(ColumnType::kNumber, 4, 224),       PlanOf(ColumnType::kNumber, 4, 228),
    PlanOf(ColumnType::kNumber, 4, 232),       PlanOf(ColumnType::kNumber, 4, 236),
};
constexpr std::size_t kMailCellCount = std::size(kMailCells);

// What every cell of a row reads: the image, its solid bits, whether any text byte needs
// more than a copy, the options.
struct RowState {
  const std::uint8_t* image;
  const std::uint8_t* solid;
  bool odd;
  bool csv;
  bool rawDates;
  ExportCounts* counts;
};

// The length of a text field of up to 56 bytes without its trailing blanks.
inline int TextLength(const RowState& row, const Cell& cell) {
  std::uint64_t bits;
  std::memcpy(&bits, row.solid + cell.offset / 8, 8);
  return BitWidth((bits >> (cell.offset % 8)) & cell.mask);
}

// Writes one cell (without its separator). Inlined with a constant cell, the steps that
// do not apply fall away.
[[gnu::always_inline]] inline char* PutCell(char* p, const Cell& cell, const RowState& row) {
  const std::uint8_t* field = row.image + cell.offset;
  switch (cell.step) {
    case Step::kEmpty:
      break;
    case Step::kText16:
      if (row.odd) return WriteText16(p, field, cell.width, row.csv);
      std::memcpy(p, field, 16);
      return p + TextLength(row, cell);
    case Step::kText32:
      if (row.odd) return WriteText32(p, field, cell.width, row.csv);
      std::memcpy(p, field, 32);
      return p + TextLength(row, cell);
    case Step::kTextLong:
      return WriteLongText(p, field, cell.width, row.csv);
    case Step::kZip:
      if (row.odd) {
        return NineDigits(field) ? WriteZip(p, field) : WriteText16(p, field, 9, row.csv);
      }
      return WriteZipOrText(p, field, TextLength(row, cell));
    case Step::kDate: {
      const std::uint32_t word = MbfWord(field) & cell.mask;
      const std::int32_t yymmdd = MbfDate(word);
      const bool empty = (word >> 24) == 0;
      if ((yymmdd != 0 || empty) && !row.rawDates) {
        // A day, or no date (an empty cell): the day's ten characters are written either
        // way, without a branch on which it is.
        const std::int32_t day = yymmdd != 0 ? yymmdd : 10101;
        const char* monthDay = kFourDigits.text.data() + 4 * (day % 10000);
        std::memcpy(p, kFourDigits.text.data() + 4 * YearOf(day / 10000), 4);
        p[4] = '-';
        std::memcpy(p + 5, monthDay, 2);
        p[7] = '-';
        std::memcpy(p + 8, monthDay + 2, 2);
        return p + (empty ? 0 : 10);
      }
      if (empty) break;
      if (yymmdd == 0) ++row.counts->datesNotDates;
      return WriteMbfWord(p, word);
    }
    case Step::kNumber:
      return WriteMbfWord(p, MbfWord(field) & cell.mask);
  }
  return p;
}

// The cells of the mail record, each with its separator, from the constant plan.
template <char kSeparator, std::size_t... I>
char* PutMailCells(char* p, const RowState& row, std::index_sequence<I...>) {
  ((p = PutCell(p, kMailCells[I], row), *p++ = kSeparator), ...);
  return p;
}

}  // namespace

RowEncoder::RowEncoder(const std::vector<Column>& columns, int userRecordLength, bool csv,
                       bool rawDates)
    : csv_(csv),
      rawDates_(rawDates),
      userLength_(static_cast<std::size_t>(std::max(userRecordLength, 0))) {
  const std::size_t imageLength = MailRecord::kSize + userLength_;
  blocks_ = (imageLength + 15) / 16;
  // 16 bytes to align, 32 to read past a field's end.
  imageStore_.assign(blocks_ * 16 + 16 + 32, ' ');
  const auto address = reinterpret_cast<std::uintptr_t>(imageStore_.data());
  image_ = imageStore_.data() + ((16 - address % 16) % 16);
  textBytes_.assign(blocks_ * 16, 0);
  solid_.assign(blocks_ + 4, 0);
  for (const Column& c : columns) {
    Cell cell = PlanOf(c.type, c.width,
                       static_cast<std::uint32_t>(c.offset + (c.user ? MailRecord::kSize : 0)));
    if (cell.step != Step::kDate && cell.step != Step::kNumber) {
      std::fill_n(textBytes_.begin() + cell.offset, c.width, 0xFF);
    }
    withUser_.push_back(cell);
    if (c.user) cell.step = Step::kEmpty;
    withoutUser_.push_back(cell);
    rowBound_ += MaxCellBytes(c) + 1;
  }
  mailFirst_ = withUser_.size() >= kMailCellCount &&
               std::equal(kMailCells, kMailCells + kMailCellCount, withUser_.begin());
}

char* RowEncoder::Write(char* p, const std::uint8_t* mail, const std::uint8_t* user,
                        ExportCounts& counts) {
  if (withUser_.empty()) {
    if (csv_) *p++ = '\r';
    *p++ = '\n';
    return p;
  }
  std::memcpy(image_, mail, MailRecord::kSize);
  if (user) {
    CopyShort(image_ + MailRecord::kSize, user, userLength_);
  } else if (userLength_ > 0) {
    std::memset(image_ + MailRecord::kSize, ' ', userLength_);
  }

  // Which bytes are no blanks (trailing blanks are cut from text), and whether any text
  // byte needs more than a copy: then each text cell looks at its own bytes.
  bool odd = false;
#if defined(__SSE2__)
  odd = csv_ ? MarkBlocks<true>(image_, textBytes_.data(), solid_.data(), blocks_)
             : MarkBlocks<false>(image_, textBytes_.data(), solid_.data(), blocks_);
#else
  for (std::size_t b = 0; b < blocks_; ++b) {
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t x = image_[16 * b + static_cast<std::size_t>(i)];
      if (x != ' ') bits |= 1u << i;
      if (textBytes_[16 * b + static_cast<std::size_t>(i)] != 0 &&
          (kByteForms[x].need & (csv_ ? 3 : 2)) != 0) {
        odd = true;
      }
    }
    solid_[b] = static_cast<std::uint16_t>(bits);
  }
#endif
  const RowState row{
      image_, reinterpret_cast<const std::uint8_t*>(solid_.data()), odd, csv_, rawDates_, &counts};
  const std::vector<Cell>& cells = user ? withUser_ : withoutUser_;
  std::size_t first = 0;
  if (mailFirst_) {
    p = csv_ ? PutMailCells<','>(p, row, std::make_index_sequence<kMailCellCount>())
             : PutMailCells<'\t'>(p, row, std::make_index_sequence<kMailCellCount>());
    first = kMailCellCount;
  }
  const char separator = csv_ ? ',' : '\t';
  for (std::size_t i = first; i < cells.size(); ++i) {
    p = PutCell(p, cells[i], row);
    *p++ = separator;
  }
  // The line end in place of the last separator.
  if (csv_) {
    p[-1] = '\r';
    *p++ = '\n';
  } else {
    p[-1] = '\n';
  }
  return p;
}

}  // namespace brightpost::cli
