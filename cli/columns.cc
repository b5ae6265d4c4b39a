/*
 * Converts the cells of a list between fixed-offset record bytes and UTF-8 text, steered by the
 * Column descriptions that ListColumns builds. On the way out WriteCell chooses a text, ZIP, date
 * or number form by column type, and AppendCell wraps it for a growing string. On the way in
 * StoreCell checks a cell, parses or encodes it and fills its field, starting from the blank
 * records made at the end. Numbers travel as four MBF bytes, with shortcuts for whole numbers and
 * floats ahead of the slower double path. The only shared state is two constant lookup tables
 * filled at program start.
 */
#include "cli/columns.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cli/cp437_text.h"
#include "cli/import_cells.h"
#include "common/format/counted.h"

namespace brightpost::cli {

namespace {

// The rows of the table below adjoin without gaps: each offset is the previous offset plus its
// width (zip 149 + 9 gives codes 158), and the last field ends at byte 240. A changed width moves
// every later offset.
struct MailColumn {
  const char* name;
  ColumnType type;
  int offset;
  int width;
};

// Offsets and widths of the mail record (docs/file_formats.md).
constexpr MailColumn kMailColumns[] = {
    {"status", ColumnType::kText, 0, 1},
    {"company", ColumnType::kText, 1, 30},
    {"first", ColumnType::kText, 31, 20},
    {"last", ColumnType::kText, 51, 20},
    {"address1", ColumnType::kText, 71, 30},
    {"address2", ColumnType::kText, 101, 30},
    {"city", ColumnType::kText, 131, 16},
    {"state", ColumnType::kText, 147, 2},
    {"zip", ColumnType::kZip, 149, 9},
    {"codes", ColumnType::kText, 158, 10},
    {"phone", ColumnType::kText, 168, 17},
    {"date", ColumnType::kDate, 185, 4},
    {"userrec", ColumnType::kRecordNumber, 189, 4},
    {"number", ColumnType::kNumber, 193, 4},
    {"dataline", ColumnType::kText, 197, 15},
    {"route", ColumnType::kText, 212, 4},
    {"index1", ColumnType::kNumber, 216, 4},
    {"index2", ColumnType::kNumber, 220, 4},
    {"index3", ColumnType::kNumber, 224, 4},
    {"index4", ColumnType::kNumber, 228, 4},
    {"index5", ColumnType::kNumber, 232, 4},
    {"index6", ColumnType::kNumber, 236, 4},
};

bool IsDigits(std::string_view s) {
  // An empty text is not a number, so callers must deal with blank cells before they ask.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of at most 9 decimal digits.
std::int32_t Digits(std::string_view s) {
  // Callers check IsDigits and the length first: 999999999 fits 32 bits, but ten digits could
  // overflow, and a character that is no digit would give a meaningless value.
  std::int32_t value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  return value;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The MBF form of a float of the normal range: the same 24-bit mantissa, the exponent 2
// higher (the inverse of MbfAsFloat), as MbfSingle::FromDouble gives it without its
// rounding; nullopt when the exponent does not fit (FromDouble refuses those too).
std::optional<MbfSingle> MbfOfFloat(float f) {
  MbfSingle m;
  if (f == 0) return m;
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const std::uint32_t exponent = (bits >> 23) & 0xFF;
  // Exponent 0 means a subnormal, whose mantissa has no implied top bit, and above 253 the raised
  // exponent would not fit its byte; both go through the double. An ordinary case: 1.0f has
  // exponent 127, stored as 129 with a zero mantissa.
  if (exponent == 0 || exponent + 2 > 255) return MbfSingle::FromDouble(static_cast<double>(f));
  m.bytes[0] = static_cast<std::uint8_t>(bits & 0xFF);
  m.bytes[1] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
  // MBF keeps the sign in the top bit of this byte, where a float has the lowest bit of its
  // exponent, so that bit is masked out and the sign moved in.
  m.bytes[2] = static_cast<std::uint8_t>(((bits >> 16) & 0x7F) | ((bits >> 24) & 0x80));
  m.bytes[3] = static_cast<std::uint8_t>(exponent + 2);
  return m;
}

// MbfSingle::FromWhole for 0 to 2^24, where the float is exact: made from the integer's
// bits directly (the exponent is its bit width, the mantissa the bits below its top one).
MbfSingle MbfOfWhole(std::int32_t value) {
  MbfSingle m;
  if (value == 0) return m;
  if (value < 0 || value > (1 << 24)) return *MbfOfFloat(static_cast<float>(value));
  const auto v = static_cast<std::uint32_t>(value);
  const int width = std::bit_width(v);  // 1 to 25
  // Width 25 occurs only for 2^24 itself, where the right shift drops a zero bit. For 5 the width
  // is 3: 5 << 21 is 0xA00000, the mask removes the implied top bit and leaves 0x200000, and the
  // exponent byte becomes 131.
  const std::uint32_t mantissa = (width <= 24 ? v << (24 - width) : v >> (width - 24)) & 0x7FFFFF;
  m.bytes[0] = static_cast<std::uint8_t>(mantissa & 0xFF);
  m.bytes[1] = static_cast<std::uint8_t>((mantissa >> 8) & 0xFF);
  m.bytes[2] = static_cast<std::uint8_t>(mantissa >> 16);
  m.bytes[3] = static_cast<std::uint8_t>(128 + width);
  return m;
}

// Whether text is all printable ASCII (its CP437 bytes are its own), 8 bytes at a time.
bool IsPrintableAscii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    const std::uint64_t low = x & 0xE0E0E0E0E0E0E0E0ull;  // zero in a byte below 0x20
    const std::uint64_t del = x ^ 0x7F7F7F7F7F7F7F7Full;
    // Subtracting one from each byte sets the high bit where a byte was zero. A borrow can also
    // mark the byte above a zero one, but then a real hit exists already, so the answer for the
    // whole word is still exact.
    if (((x | ((low - kOnes) & ~low) | ((del - kOnes) & ~del)) & kHighs) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

void WriteMbf(std::uint8_t* p, int width, const MbfSingle& m) {
  // Bytes of the field past the fourth are left as they are, and a field narrower than four takes
  // only the leading bytes.
  std::memcpy(p, m.bytes.data(), static_cast<std::size_t>(std::min(width, 4)));
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must be 1 to 12, as it indexes the table; IsDate tests it before calling here.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The calendar day of a YYMMDD value, when it is one.
bool IsDate(std::int32_t yymmdd) {
  // Example: 229 splits into year 0, month 2, day 29, and FullYear makes the year 2000, a leap
  // year, so it is a date. 110229 falls in 1911 and is not.
  if (yymmdd <= 0 || yymmdd > 991231) return false;
  const int yy = yymmdd / 10000;
  const int mm = yymmdd / 100 % 100;
  const int dd = yymmdd % 100;
  return mm >= 1 && mm <= 12 && dd >= 1 && dd <= DaysInMonth(FullYear(yy), mm);
}

}  // namespace

int FullYear(int yy) { return yy < 11 ? 2000 + yy : 1900 + yy; }

std::string ColumnKey(std::string_view name) {
  std::string key;
  // A separator is only remembered here and written when the next kept character arrives, which
  // merges runs and drops leading and trailing ones: " Zip - Code!" gives zip_code.
  bool gap = false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept as they are, so multi-byte UTF-8 letters stay whole, but their
    // case is not folded.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || u >= 0x80;
    if (c >= 'A' && c <= 'Z') {
      if (gap && !key.empty()) key += '_';
      gap = false;
      key += static_cast<char>(c - 'A' + 'a');
    } else if (keep) {
      if (gap && !key.empty()) key += '_';
      gap = false;
      key += c;
    } else {
      gap = true;
    }
  }
  return key;
}

std::vector<Column> ListColumns(const std::array<UserFieldDef, 10>& userFields) {
  std::vector<Column> columns;
  for (const MailColumn& m : kMailColumns) {
    columns.push_back({m.name, m.type, false, m.offset, m.width, m.name});
  }
  const UserFieldLayout layout = LayoutOfUserFields(userFields);
  for (int k = 0; k < layout.count; ++k) {
    const UserFieldDef& def = userFields[static_cast<std::size_t>(k)];
    std::string caption;
    AppendCp437AsUtf8(caption, def.fieldName.Trimmed());
    std::string name = ColumnKey(caption);
    bool taken = name.empty();
    // Compares with the mail columns and the user fields already added, so names stay unique. A
    // third user field captioned City meets the mail column city and becomes user3.
    for (const Column& c : columns) taken = taken || c.name == name;
    if (taken) name = "user" + std::to_string(k + 1);
    ColumnType type = ColumnType::kText;
    if (def.fieldType == 'D') type = ColumnType::kDate;
    if (def.fieldType == 'N') type = ColumnType::kNumber;
    // The header keeps the caption as defined, even when the name was replaced: a numeric field
    // Dues of four bytes gives Dues:N:4. The type is a raw CP437 byte, hence its own decoding.
    std::string header = caption + ':';
    AppendCp437AsUtf8(header, std::string_view(&def.fieldType, 1));
    header += ':' + std::to_string(def.fieldLength);
    columns.push_back({name, type, true, layout.offsets[static_cast<std::size_t>(k)],
                       def.fieldLength, std::move(header)});
  }
  return columns;
}

namespace {

// What a text byte needs on its way out: 0 nothing (printable ASCII), 1 quoting in CSV
// (a comma or a quote), 2 decoding to UTF-8 (controls, 127 and the upper half).
const std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b) classes[b] = b < 0x20 || b >= 0x7F ? 2 : 0;
  classes[','] = 1;
  classes['"'] = 1;
  return classes;
}();

// The UTF-8 form of each CP437 byte, made once so that WriteText copies ready bytes instead of
// decoding every character.
const std::array<std::string, 256> kUtf8Of = [] {
  std::array<std::string, 256> forms;
  for (int b = 0; b < 256; ++b) {
    AppendCp437AsUtf8(forms[b], std::string(1, static_cast<char>(b)));
  }
  return forms;
}();

// Whether any of 8 bytes is zero (the classic bit trick).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline std::uint64_t ZeroBytes(std::uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// What the first n bytes of text need (as kByteClass), eight bytes at a time.
unsigned TextNeeds(const std::uint8_t* text, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text + i, 8);
    // A byte >= 0x80, < 0x20 or 0x7F, or a comma or a quote: look at these 8 one by one.
    const std::uint64_t odd = (x & kHighs) | ZeroBytes(x & 0xE0E0E0E0E0E0E0E0ull) |
                              ZeroBytes(x ^ (0x7Full * kOnes)) | ZeroBytes(x ^ (0x2Cull * kOnes)) |
                              ZeroBytes(x ^ (0x22ull * kOnes));
    // Leaves i at the start of this block, so the loop below classifies it and everything after it
    // byte by byte. The results are or-ed: a text with both a comma and an accented letter gives
    // 3.
    if (odd != 0) break;
  }
  unsigned need = 0;
  for (; i < n; ++i) need |= kByteClass[text[i]];
  return need;
}

char* WriteText(char* p, const std::uint8_t* text, int width, bool csvQuoting) {
  const int n = WidthWithoutTrailingBlanks(text, width);
  unsigned need = TextNeeds(text, n);
  // Without CSV quoting a comma or a quote is an ordinary character, so only the decoding bit
  // still keeps a text off the plain copy.
  if (!csvQuoting) need &= 2;
  if (need == 0) {
    std::memcpy(p, text, static_cast<std::size_t>(n));
    return p + n;
  }
  // Quotes go round the whole cell and a quote inside is doubled: A "B" is written as "A ""B""". A
  // text that only needs decoding gets none.
  const bool quote = (need & 1) != 0;
  if (quote) *p++ = '"';
  for (int i = 0; i < n; ++i) {
    const std::uint8_t b = text[i];
    if (kByteClass[b] < 2) {
      if (quote && b == '"') *p++ = '"';
      *p++ = static_cast<char>(b);
    } else {
      const std::string& form = kUtf8Of[b];
      std::memcpy(p, form.data(), form.size());
      p += form.size();
    }
  }
  if (quote) *p++ = '"';
  return p;
}

// The value of MBF bytes as the IEEE single of the same value, when it is a normal one
// (the same 24-bit mantissa, the exponent 2 lower); false for the two lowest exponents.
bool MbfAsFloat(const std::uint8_t* b, float& out) {
  const int exponent = b[3];
  if (exponent == 0) {
    out = 0;
    return true;
  }
  if (exponent < 3) return false;
  // The reverse of MbfOfFloat: the sign moves from the top of the third byte to bit 31, and the
  // exponent drops by 2. Exponents 1 and 2 were turned away above because they would land in the
  // float's subnormal range.
  const std::uint32_t bits = (static_cast<std::uint32_t>(b[2] & 0x80) << 24) |
                             (static_cast<std::uint32_t>(exponent - 2) << 23) |
                             (static_cast<std::uint32_t>(b[2] & 0x7F) << 16) |
                             (static_cast<std::uint32_t>(b[1]) << 8) | b[0];
  std::memcpy(&out, &bits, 4);
  return true;
}

char* WriteWhole(char* p, std::uint32_t value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* WriteWholeFast(char* p, std::uint32_t value) {
  char digits[12];
  char* end = digits + sizeof digits;
  char* d = end;
  // Fills the buffer from its end: 12345 stores 45, then 23, and leaves 1 for the single-digit
  // branch. Stopping below 100 keeps a leading zero out of the last step.
  while (value >= 100) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    d -= 2;
    std::memcpy(d, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    d -= 2;
    std::memcpy(d, kDigitPairs + 2 * value, 2);
  } else {
    *--d = static_cast<char>('0' + value);
  }
  const auto n = static_cast<std::size_t>(end - d);
  std::memcpy(p, d, n);
  return p + n;
}

// A whole number below 2^24 read from the MBF bits (the mantissa with its top bit, shifted
// by the exponent): most numbers of a list are whole (record numbers, index words). False
// for a value that is not one, which the general path writes.
bool WriteWholeMbf(char*& p, const std::uint8_t* b) {
  const int exponent = b[3];
  if (exponent == 0) {
    *p++ = '0';
    return true;
  }
  const int shift = exponent - 129;  // the value is 1.m times 2^shift
  if (shift < 0 || shift > 23) return false;
  const std::uint32_t mantissa = 0x800000u | (static_cast<std::uint32_t>(b[2] & 0x7F) << 16) |
                                 (static_cast<std::uint32_t>(b[1]) << 8) | b[0];
  const int fraction = 23 - shift;
  // The bits below the binary point must all be zero. For 5 the shift is 2, the low 21 bits of
  // 0xA00000 are clear and the rest is 5; for 2.5 the shift is 1 and bit 21 is set. A false return
  // leaves p unmoved, so the caller can start over at the same place.
  if ((mantissa & ((1u << fraction) - 1)) != 0) return false;
  if ((b[2] & 0x80) != 0) *p++ = '-';
  p = WriteWholeFast(p, mantissa >> fraction);
  return true;
}

char* WriteNumber(char* p, const std::uint8_t* bytes) {
  if (WriteWholeMbf(p, bytes)) return p;
  float f = 0;
  // FormatNumber and WriteNumber call each other but cannot loop: this side calls over only when
  // MbfAsFloat fails, the other side only when it succeeds.
  if (!MbfAsFloat(bytes, f)) {
    MbfSingle m;
    std::memcpy(m.bytes.data(), bytes, 4);
    const std::string text = FormatNumber(m);
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  const float magnitude = std::fabs(f);
  if (magnitude < 16777216.0f && magnitude == std::floor(magnitude)) {
    if (f < 0) *p++ = '-';
    return WriteWhole(p, static_cast<std::uint32_t>(magnitude));
  }
  // Plain decimals are used in the middle range and the general form outside it, so 0.25 stays
  // 0.25 while 1e20 becomes 1e+20 instead of a long row of digits. With no precision given,
  // to_chars writes the fewest digits that read back as the same float.
  const auto format = magnitude >= 1e-4f && magnitude < 1e15f ? std::chars_format::fixed
                                                              : std::chars_format::general;
  return std::to_chars(p, p + 64, f, format).ptr;
}

char* WriteTwo(char* p, int value) {
  *p++ = static_cast<char>('0' + value / 10);
  *p++ = static_cast<char>('0' + value % 10);
  return p;
}

}  // namespace

std::string FormatNumber(const MbfSingle& value) {
  const double v = value.ToDouble();
  if (v == 0) return "0";
  char buffer[64];
  float f = 0;
  if (MbfAsFloat(value.bytes.data(), f))
    return std::string(buffer, WriteNumber(buffer, value.bytes.data()));
  // Below the float's normal range: the fewest digits that give the same bytes back.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    const auto back = MbfSingle::FromDouble(std::strtod(buffer, nullptr));
    // Stops at the first digit count whose text converts back to the same value. Seventeen digits
    // identify any double, so the last try is good enough if no shorter one was.
    if (back && back->ToDouble() == v) break;
  }
  return buffer;
}

std::size_t MaxCellBytes(const Column& column) {
  switch (column.type) {
    case ColumnType::kText:
    case ColumnType::kZip:
      // 3-byte characters, all quoted; at least the 32 bytes of WriteText's fixed copy
      return std::max<std::size_t>(40, 6 * static_cast<std::size_t>(column.width) + 2);
    default:
      // Also the limit that WriteNumber gives to_chars and the size of FormatNumber's buffer; the
      // three must change together.
      return 64;
  }
}

char* WriteCell(char* p, const Column& column, const std::uint8_t* mail, const std::uint8_t* user,
                bool rawDates, bool csvQuoting, ExportCounts& counts, CellKind* kind) {
  CellKind written = CellKind::kText;
  const std::uint8_t* record = column.user ? user : mail;
  // A missing record gives an empty cell and leaves p where it was. A blank text field also writes
  // nothing, but is reported as text.
  if (!record) {
    if (kind) *kind = CellKind::kEmpty;
    return p;
  }
  const std::uint8_t* field = record + column.offset;
  switch (column.type) {
    case ColumnType::kText:
      p = WriteText(p, field, column.width, csvQuoting);
      break;
    case ColumnType::kZip:
      // Reads nine bytes whatever the column's width: ListColumns gives this type only to the mail
      // record's nine-byte zip, never to a user field. 123456789 becomes 12345-6789; anything else
      // is written as text.
      if (IsDigits(std::string_view(reinterpret_cast<const char*>(field), 9))) {
        std::memcpy(p, field, 5);
        p[5] = '-';
        std::memcpy(p + 6, field + 5, 4);
        p += 10;
      } else {
        p = WriteText(p, field, column.width, csvQuoting);
      }
      break;
    case ColumnType::kDate: {
      std::uint8_t bytes[4] = {0, 0, 0, 0};
      std::memcpy(bytes, field, static_cast<std::size_t>(std::min(column.width, 4)));
      // A zero exponent byte is the value zero, which in a date column means no date and leaves
      // the cell empty. A number column writes 0 for the same bytes.
      if (bytes[3] == 0) {
        written = CellKind::kEmpty;
        break;
      }
      float f = 0;
      const bool normal = MbfAsFloat(bytes, f);
      // The range is tested before the conversion to an integer, since converting a float too
      // large for 32 bits is undefined.
      const bool date = normal && f == std::floor(f) && f > 0 && f <= 991231 &&
                        IsDate(static_cast<std::int32_t>(f));
      if (date && !rawDates) {
        const auto yymmdd = static_cast<std::int32_t>(f);
        const int year = FullYear(yymmdd / 10000);
        p = WriteTwo(p, year / 100);
        p = WriteTwo(p, year % 100);
        *p++ = '-';
        p = WriteTwo(p, yymmdd / 100 % 100);
        *p++ = '-';
        p = WriteTwo(p, yymmdd % 100);
        break;
      }
      // Counts only values that are no calendar day, such as 990231, not real dates written as
      // numbers because of rawDates.
      if (!date) ++counts.datesNotDates;
      p = WriteNumber(p, bytes);
      written = CellKind::kNumber;
      break;
    }
    case ColumnType::kNumber:
    case ColumnType::kRecordNumber: {
      std::uint8_t bytes[4] = {0, 0, 0, 0};
      std::memcpy(bytes, field, static_cast<std::size_t>(std::min(column.width, 4)));
      p = WriteNumber(p, bytes);
      written = CellKind::kNumber;
      break;
    }
  }
  if (kind) *kind = written;
  return p;
}

CellKind AppendCell(std::string& out, const Column& column, const std::uint8_t* mail,
                    const std::uint8_t* user, bool rawDates, ExportCounts& counts) {
  const std::size_t start = out.size();
  // Grows the string to the cell's upper bound, writes in place and cuts it back to the end
  // reached. The data pointer must be taken after this call, which may move the buffer.
  out.resize(start + MaxCellBytes(column));
  CellKind kind = CellKind::kEmpty;
  char* end = WriteCell(out.data() + start, column, mail, user, rawDates, false, counts, &kind);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return kind;
}

std::optional<std::int32_t> ParseDate(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return 0;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && IsDigits(text.substr(0, 4)) &&
      IsDigits(text.substr(5, 2)) && IsDigits(text.substr(8, 2))) {
    const int year = Digits(text.substr(0, 4));
    const int month = Digits(text.substr(5, 2));
    const int day = Digits(text.substr(8, 2));
    // Only two digits of the year are stored, so a year outside this century-long window would
    // come back as another one: 2011 is stored as 11 and read as 1911.
    if (year < 1911 || year > 2010) return std::nullopt;
    const std::int32_t yymmdd = (year % 100) * 10000 + month * 100 + day;
    if (!IsDate(yymmdd)) return std::nullopt;
    return yymmdd;
  }
  // Shorter numbers count as having lost leading zeros: 50704 is 050704, the date 2005-07-04. Zero
  // stands for no date, like an empty cell.
  if (IsDigits(text) && text.size() <= 6) {
    const std::int32_t yymmdd = Digits(text);
    if (yymmdd == 0) return 0;
    if (!IsDate(yymmdd)) return std::nullopt;
    return yymmdd;
  }
  return std::nullopt;
}

std::optional<MbfSingle> ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return MbfSingle{};
  // Whole numbers (most of any list's numbers) without the general parser.
  if (text.size() <= 7 && IsDigits(text)) return MbfOfWhole(Digits(text));
  // A zero word is taken as no answer and sends the text on to the general parser. Otherwise the
  // word's lowest byte is the first MBF byte and its top byte the exponent.
  if (const std::uint32_t word = import_cells::MbfWordOfDecimal(text); word != 0) {
    MbfSingle m;
    for (std::size_t k = 0; k < 4; ++k) m.bytes[k] = static_cast<std::uint8_t>(word >> (8 * k));
    return m;
  }
  // from_chars accepts no leading plus, so one is removed first.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == ' ') return std::nullopt;
  // Read directly as a float where the float's range covers it: it has the MBF's 24-bit
  // mantissa, and one correct rounding avoids a double rounding through the double.
  float f = 0;
  const char* const textEnd = text.data() + text.size();
  // The whole text must be used up, so 12abc fails. Zeros, subnormals and values outside the
  // float's range are left to the double below.
  if (const auto [fend, ferror] = std::from_chars(text.data(), textEnd, f);
      ferror == std::errc() && fend == textEnd && std::isnormal(f)) {
    return MbfOfFloat(f);
  }
  double d = 0;
  const auto [end, error] = std::from_chars(text.data(), textEnd, d);
  // from_chars also reads words such as inf and nan; they fail the normal test above and are
  // refused here.
  if (error != std::errc() || end != textEnd || !std::isfinite(d)) return std::nullopt;
  return MbfSingle::FromDouble(d);
}

// What a spreadsheet's default import makes of some short codes it reads as numbers or
// times of day, saved as shown: "2E1" becomes 2.00E+01, "1PM" becomes 01:00:00 PM. Nobody
// types these forms into a field of a mailing list; stored, they would lose the code.
std::string_view SpreadsheetForm(std::string_view cell) {
  const auto digit = [&](std::size_t i) {
    return i < cell.size() && cell[i] >= '0' && cell[i] <= '9';
  };
  if (cell.size() == 11 && digit(0) && digit(1) && cell[2] == ':' && digit(3) && digit(4) &&
      cell[5] == ':' && digit(6) && digit(7) && cell[8] == ' ' &&
      (cell[9] == 'A' || cell[9] == 'P') && cell[10] == 'M') {
    // StoreCell looks at the third character of this text, t here and n in the other result, to
    // choose between "time" and "number" in its message, so a new wording must keep that letter.
    return "a time of day";
  }
  std::size_t i = cell.starts_with('-') ? 1 : 0;
  // Exactly one digit before the point, as in 2.00E+01: the scan passes 00, finds E and a sign,
  // and must then reach the end over at least one exponent digit. A plain 2.5 ends without an E
  // and is left alone.
  if (!digit(i) || i + 1 >= cell.size() || cell[i + 1] != '.') return {};
  i += 2;
  const std::size_t fraction = i;
  while (digit(i)) ++i;
  if (i == fraction || i + 2 >= cell.size() || cell[i] != 'E' ||
      (cell[i + 1] != '+' && cell[i + 1] != '-')) {
    return {};
  }
  i += 2;
  const std::size_t exponent = i;
  while (digit(i)) ++i;
  return i == cell.size() && i > exponent ? "a number in scientific notation" : std::string_view();
}

bool IsShortZip(std::string_view cell) {
  return (cell.size() == 3 || cell.size() == 4 || cell.size() == 7 || cell.size() == 8) &&
         IsDigits(cell);
}

bool StoreCell(const Column& column, std::string_view utf8, std::uint8_t* mail, std::uint8_t* user,
               Cp437Encoder& encoder, const ImportSettings& settings, std::string& scratch,
               bool& truncated, std::string& problem) {
  // Unlike WriteCell, this has no check for a missing record: `user` must point to one whenever
  // the column is a user field.
  std::uint8_t* record = column.user ? user : mail;
  std::uint8_t* p = record + column.offset;
  switch (column.type) {
    case ColumnType::kText:
    case ColumnType::kZip: {
      if (column.type == ColumnType::kZip && utf8.size() == 10 && utf8[5] == '-' &&
          IsDigits(utf8.substr(0, 5)) && IsDigits(utf8.substr(6, 4))) {
        std::memcpy(p, utf8.data(), 5);
        std::memcpy(p + 5, utf8.data() + 6, 4);
        return true;
      }
      if (column.type == ColumnType::kZip && settings.shortZip != ShortZip::kKeep &&
          IsShortZip(utf8)) {
        // Three or four digits are filled up to 5 and seven or eight to 9: 2108 becomes 02108, and
        // 21081234 becomes 021081234.
        const std::size_t full = utf8.size() < 5 ? 5 : 9;
        if (settings.shortZip == ShortZip::kRefuse) {
          problem = "has " + Counted(static_cast<std::int64_t>(utf8.size()), "digit", "digits") +
                    ", not " + std::to_string(full) +
                    ": a spreadsheet probably read the ZIP code as a number and dropped its "
                    "leading zeros (open the file with the zip and phone columns as text); "
                    "--pad-zip puts the zeros back (" +
                    std::string(full - utf8.size(), '0') + std::string(utf8) +
                    "), --keep-short-zip stores it as it is";
          return false;
        }
        // Only the first `full` bytes are written. After 02108 the last four bytes of the field
        // keep what they held, which is blanks when the row began from BlankMailRecord.
        std::memset(p, '0', full - utf8.size());
        std::memcpy(p + full - utf8.size(), utf8.data(), utf8.size());
        return true;
      }
      if (const std::string_view form = SpreadsheetForm(utf8); !form.empty()) {
        problem = "is " + std::string(form) +
                  " as a spreadsheet writes one: it probably read a code such as 1PM or 2E1 as "
                  "a " +
                  (form[2] == 't' ? "time" : "number") +
                  " (open the file with this column as text)";
        return false;
      }
      const auto width = static_cast<std::size_t>(column.width);
      // For printable ASCII the UTF-8 bytes are already the CP437 bytes, so they are copied
      // without the encoder, and the byte count is the length in characters.
      if (utf8.size() <= width && IsPrintableAscii(utf8)) {
        std::memcpy(p, utf8.data(), utf8.size());
        std::memset(p + utf8.size(), ' ', width - utf8.size());
        return true;
      }
      scratch.clear();
      char32_t failed = 0;
      if (!encoder.Encode(utf8, scratch, &failed)) {
        problem = DescribeChar(failed) + " has no form in the list's character set";
        return false;
      }
      // The length is measured after encoding, so an accented letter of two UTF-8 bytes counts
      // once, and cutting the text cannot split a character.
      if (scratch.size() > width) {
        if (!settings.truncate) {
          problem = "is " + std::to_string(scratch.size()) + " characters long, the field holds " +
                    std::to_string(width);
          return false;
        }
        truncated = true;
        scratch.resize(width);
      }
      std::memcpy(p, scratch.data(), scratch.size());
      std::memset(p + scratch.size(), ' ', width - scratch.size());
      return true;
    }
    case ColumnType::kDate: {
      const auto yymmdd = ParseDate(utf8);
      if (!yymmdd) {
        problem = "is not a date (YYYY-MM-DD from 1911 to 2010, or YYMMDD)";
        return false;
      }
      // An empty cell gives 0, stored as a zero number that WriteCell shows as empty again. The
      // largest date, 991231, is below 2^24 and so is exact.
      WriteMbf(p, column.width, MbfOfWhole(*yymmdd));
      return true;
    }
    case ColumnType::kNumber: {
      const auto number = ParseNumber(utf8);
      if (!number) {
        problem = "is not a number";
        return false;
      }
      WriteMbf(p, column.width, *number);
      return true;
    }
    case ColumnType::kRecordNumber: {
      const std::string_view digits = TrimBlanks(utf8);
      if (digits.empty()) {
        WriteMbf(p, column.width, MbfSingle{});
        return true;
      }
      // The tests run in this order because Digits needs a short text of digits only. 16777216 is
      // 2^24, up to which every whole number is exact in a 24-bit mantissa.
      if (!IsDigits(digits) || digits.size() > 8 || Digits(digits) > 16777216) {
        problem = "is not a record number (0 to 16777216)";
        return false;
      }
      WriteMbf(p, column.width, MbfOfWhole(Digits(digits)));
      return true;
    }
  }
  return true;
}

std::string StoreCell(const Column& column, std::string_view utf8, std::uint8_t* mail,
                      std::uint8_t* user, Cp437Encoder& encoder, const ImportSettings& settings,
                      std::string& scratch, bool& truncated) {
  std::string problem;
  // The result can be ignored because each false return has set `problem`, and success leaves it
  // empty.
  StoreCell(column, utf8, mail, user, encoder, settings, scratch, truncated, problem);
  return problem;
}

std::array<std::uint8_t, MailRecord::kSize> BlankMailRecord() { return MailRecord().Encode(); }

std::vector<std::uint8_t> BlankUserRecord(const std::vector<Column>& columns, int recordLength) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordLength), ' ');
  for (const Column& c : columns) {
    if (c.user && (c.type == ColumnType::kDate || c.type == ColumnType::kNumber)) {
      // Left as blanks, these bytes would read as a tiny number with exponent 32, not as zero.
      // `recordLength` must reach past the end of each user column, since nothing is checked here.
      std::memset(record.data() + c.offset, 0, static_cast<std::size_t>(std::min(c.width, 4)));
    }
  }
  return record;
}

}  // namespace brightpost::cli
