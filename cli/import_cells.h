#pragma once
// The fast path of an import's cells: the forms most cells of a table have (ASCII text,
// ZIP codes, ISO dates, whole numbers, short decimal fractions, record numbers) stored
// straight into the record images, inline, with the same bytes as StoreCell gives them.
// Every other cell is left to StoreCell.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cli/columns.h"

namespace brightpost::cli {

// Where a column of a table goes, in the form the fast path reads.
struct CellTarget {
  ColumnType type = ColumnType::kText;
  bool skip = true;  // a column left out
  bool user = false;
  int offset = 0;
  int width = 0;
};

inline CellTarget TargetOf(const Column& column) {
  return {column.type, false, column.user, column.offset, column.width};
}

// What a spreadsheet's default import makes of a short code ("a time of day", "a number
// in scientific notation"), or empty (columns.cc).
std::string_view SpreadsheetForm(std::string_view cell);

namespace import_cells {

// Copies n bytes (more than 32 go to memcpy) with a few fixed-size moves.
[[gnu::always_inline]] inline void CopyShort(std::uint8_t* to, const char* from, std::size_t n) {
  if (n >= 16) {
    if (n > 32) {
      std::memcpy(to, from, n);
      return;
    }
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = static_cast<std::uint8_t>(from[0]);
    to[n / 2] = static_cast<std::uint8_t>(from[n / 2]);
    to[n - 1] = static_cast<std::uint8_t>(from[n - 1]);
  }
}

// Whether SpreadsheetForm may know the cell: the time of day has ':' third, the number a
// point after its first digit (and its sign).
[[gnu::always_inline]] inline bool MayBeSpreadsheetForm(std::string_view cell) {
  const std::size_t i = cell.starts_with('-') ? 1 : 0;
  return (cell.size() == 11 && cell[2] == ':') || (cell.size() > i + 1 && cell[i + 1] == '.');
}

// The value of 1 to 8 digits, or -1.
[[gnu::always_inline]] inline std::int32_t ShortDigits(std::string_view s) {
  if (s.empty() || s.size() > 8) return -1;
  std::uint32_t value = 0;
  for (char c : s) {
    const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0';
    if (digit > 9) return -1;
    value = value * 10 + digit;
  }
  return static_cast<std::int32_t>(value);
}

// The four bytes of the MBF form of a whole number from 1 to 2^24 (MbfSingle::FromWhole),
// the first in the low bits: the exponent is its bit width, the mantissa the bits below
// its top one.
[[gnu::always_inline]] inline std::uint32_t MbfWordOfWhole(std::uint32_t v) {
  const int width = std::bit_width(v);  // 1 to 25
  const std::uint32_t mantissa = (width <= 24 ? v << (24 - width) : v >> 1) & 0x7FFFFF;
  return mantissa | static_cast<std::uint32_t>(128 + width) << 24;
}

// The four bytes of a decimal fraction such as 507.25 or -0.5 (digits, a point, digits,
// at most 9 digits in all, not all zeros), or 0 for any other form. The value of its
// digits and the power of ten of its point are exact floats, and one division rounds
// their quotient correctly, as the float parser rounds the decimal; the float's 24-bit
// mantissa is the MBF's, its exponent 2 lower.
[[gnu::always_inline]] inline std::uint32_t MbfWordOfDecimal(std::string_view text) {
  static constexpr float kTens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.size() < 3 || text.size() > 10) return 0;
  std::uint32_t value = 0;
  std::size_t point = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) - '0';
    if (digit <= 9) {
      value = value * 10 + digit;
    } else if (text[i] == '.' && point == 0 && i > 0 && i + 1 < text.size()) {
      point = i;
    } else {
      return 0;
    }
  }
  if (point == 0 || value == 0 || value >= (1u << 24)) return 0;
  const float f = static_cast<float>(value) / kTens[text.size() - point - 1];
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const std::uint32_t exponent = (bits >> 23) & 0xFF;  // 98 to 151 for these values
  return (bits & 0x7FFFFF) | (negative ? 0x800000u : 0) | (exponent + 2) << 24;
}

// The YYMMDD value of a date YYYY-MM-DD of the years 1911 to 2010 that is a calendar
// day, or -1.
[[gnu::always_inline]] inline std::int32_t IsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return -1;
  static constexpr int kAt[] = {0, 1, 2, 3, 5, 6, 8, 9};
  std::uint32_t d[8];
  for (int k = 0; k < 8; ++k) {
    d[k] = static_cast<std::uint32_t>(static_cast<unsigned char>(text[kAt[k]])) - '0';
    if (d[k] > 9) return -1;
  }
  const auto year = static_cast<int>(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]);
  const auto month = static_cast<int>(d[4] * 10 + d[5]);
  const auto day = static_cast<int>(d[6] * 10 + d[7]);
  if (year < 1911 || year > 2010 || month < 1 || month > 12 || day < 1) return -1;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return -1;
  return (year % 100) * 10000 + month * 100 + day;
}

[[gnu::always_inline]] inline void WriteWord(std::uint8_t* p, int width, std::uint32_t word) {
  if (width >= 4) {  // one store
    p[0] = static_cast<std::uint8_t>(word);
    p[1] = static_cast<std::uint8_t>(word >> 8);
    p[2] = static_cast<std::uint8_t>(word >> 16);
    p[3] = static_cast<std::uint8_t>(word >> 24);
  } else {
    for (int k = 0; k < width; ++k) p[k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
}

}  // namespace import_cells

// StoreCell for a cell of printable ASCII without a quote, not empty, into records that
// hold their blank images (BlankMailRecord, BlankUserRecord) in its field: the same bytes,
// or false, with nothing written, for a cell StoreCell must look at (one it would refuse,
// transliterate, cut or pad, or that it reads in another form).
// (Inline in the loop that splits the rows: a call per cell costs more than most cells.)
[[gnu::always_inline]] inline bool StoreSimpleCell(const CellTarget& t, std::string_view cell,
                                                   std::uint8_t* mail, std::uint8_t* user) {
  using namespace import_cells;
  std::uint8_t* p = (t.user ? user : mail) + t.offset;
  switch (t.type) {
    case ColumnType::kZip:
      if (cell.size() == 10) {
        if (cell[5] != '-' || ShortDigits(cell.substr(0, 5)) < 0 ||
            ShortDigits(cell.substr(6, 4)) < 0) {
          return false;
        }
        std::memcpy(p, cell.data(), 5);
        std::memcpy(p + 5, cell.data() + 6, 4);
        return true;
      }
      if (IsShortZip(cell)) return false;
      [[fallthrough]];
    case ColumnType::kText:
      // Printable ASCII is its own CP437 text.
      if (cell.size() > static_cast<std::size_t>(t.width)) return false;
      if (MayBeSpreadsheetForm(cell) && !SpreadsheetForm(cell).empty()) return false;
      CopyShort(p, cell.data(), cell.size());
      return true;
    case ColumnType::kDate: {
      const std::int32_t yymmdd = IsoDate(cell);
      if (yymmdd < 0) return false;
      WriteWord(p, t.width, MbfWordOfWhole(static_cast<std::uint32_t>(yymmdd)));
      return true;
    }
    case ColumnType::kNumber: {
      if (cell.size() <= 7) {
        if (const std::int32_t whole = ShortDigits(cell); whole >= 0) {
          if (whole != 0) WriteWord(p, t.width, MbfWordOfWhole(static_cast<std::uint32_t>(whole)));
          return true;
        }
      }
      const std::uint32_t word = MbfWordOfDecimal(cell);
      if (word == 0) return false;
      WriteWord(p, t.width, word);
      return true;
    }
    case ColumnType::kRecordNumber: {
      const std::int32_t whole = ShortDigits(cell);
      if (whole < 0 || whole > 16777216) return false;
      if (whole != 0) WriteWord(p, t.width, MbfWordOfWhole(static_cast<std::uint32_t>(whole)));
      return true;
    }
  }
  return false;
}

}  // namespace brightpost::cli
