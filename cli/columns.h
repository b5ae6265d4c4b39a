#pragma once
// The columns of a list as a table: every field of the mail record under a short
// lower-case name, then the list's user fields named by their definitions, and the
// conversion of each cell between the record's bytes and text (dates as ISO 8601,
// numbers as numbers, text as UTF-8).

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format/codec.h"
#include "common/format/mail_record.h"

namespace brightpost::cli {

// How many of the `width` bytes at `text` are left without their trailing blanks (eight
// compared at a time), as the cells of an export write a stored text.
inline int WidthWithoutTrailingBlanks(const std::uint8_t* text, int width) {
  int n = width;
  while (n >= 8) {
    std::uint64_t x;
    std::memcpy(&x, text + n - 8, 8);
    if (x != 0x2020202020202020ull) break;
    n -= 8;
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

class Cp437Encoder;

enum class ColumnType {
  kText,          // a text field
  kZip,           // the ZIP text field: nine digits are shown as 12345-6789
  kDate,          // an MBF YYMMDD date
  kNumber,        // an MBF number
  kRecordNumber,  // the MBF pointer into the user-fields file (a whole number)
};

struct Column {
  std::string name;  // as in the header row
  ColumnType type = ColumnType::kText;
  bool user = false;  // a field of the user-fields record, not of the mail record
  int offset = 0;     // in its record
  int width = 0;      // bytes in its record
  // The header of its column in a table: the name, or for a user field its definition
  // CAPTION:TYPE:LENGTH (as --user-field takes it), so that the table carries it.
  std::string header;
};

// The columns of a list in record order: status, company, first, last, address1,
// address2, city, state, zip, codes, phone, date, userrec, number, dataline, route,
// index1 .. index6, then one per defined user field (name from ColumnKey of its caption;
// an empty or already taken name becomes user1 .. user10 by slot).
std::vector<Column> ListColumns(const std::array<UserFieldDef, 10>& userFields);

// The matching form of a column name: ASCII letters lower-cased, every run of blanks and
// punctuation one '_', none at either end ("Member Type" and "member-type" are member_type).
std::string ColumnKey(std::string_view name);

// The century of a two-digit year, as the merge file's date formats read it: 00-10 are
// 2000-2010, 11-99 are 1911-1999.
int FullYear(int yy);

enum class CellKind { kText, kNumber, kEmpty };

struct ExportCounts {
  std::int64_t datesNotDates = 0;  // stored dates that are no calendar day (written as numbers)
};

// Appends the text of one cell: UTF-8 text without trailing blanks, a number in its
// shortest exact form, a date as YYYY-MM-DD (or as its stored YYMMDD number with
// rawDates, or when it is no calendar day). `user` is null when the record has no
// user-fields record; its cells are then empty. Returns what kind of value it wrote.
CellKind AppendCell(std::string& out, const Column& column, const std::uint8_t* mail,
                    const std::uint8_t* user, bool rawDates, ExportCounts& counts);

// The most bytes WriteCell can write for a cell of this column.
std::size_t MaxCellBytes(const Column& column);

// Writes the cell as AppendCell does at `p` (room for MaxCellBytes(column)) and returns
// the end; with csvQuoting a text holding a comma or a quote is quoted as RFC 4180 has it.
// The fast path of the export: no allocation, ASCII text copied as it is.
char* WriteCell(char* p, const Column& column, const std::uint8_t* mail, const std::uint8_t* user,
                bool rawDates, bool csvQuoting, ExportCounts& counts, CellKind* kind = nullptr);

// The shortest decimal text that reads back as exactly these bytes' value.
std::string FormatNumber(const MbfSingle& value);

// What import does with a ZIP code of 3-4 or 7-8 digits, the form a spreadsheet leaves of
// one whose leading zeros it dropped (it read 02108 as the number 2108).
enum class ShortZip {
  kRefuse,  // refuse the row, naming the likely cause
  kPad,     // put the zeros back: 5 or 9 digits
  kKeep,    // store the digits as they are
};

struct ImportSettings {
  bool truncate = false;  // cut long text to the field instead of refusing the row
  ShortZip shortZip = ShortZip::kRefuse;
};

// Whether a ZIP cell is one whose leading zeros a spreadsheet probably dropped: 3, 4, 7
// or 8 digits and nothing else.
bool IsShortZip(std::string_view cell);

// Stores one cell's UTF-8 text into its field. Returns an empty string, or what is wrong
// with the value (the row is then refused). `truncated` is set when text was cut.
std::string StoreCell(const Column& column, std::string_view utf8, std::uint8_t* mail,
                      std::uint8_t* user, Cp437Encoder& encoder, const ImportSettings& settings,
                      std::string& scratch, bool& truncated);
// The same without a string for each cell: false and `problem` set when the value is wrong.
bool StoreCell(const Column& column, std::string_view utf8, std::uint8_t* mail, std::uint8_t* user,
               Cp437Encoder& encoder, const ImportSettings& settings, std::string& scratch,
               bool& truncated, std::string& problem);

// Reads a date cell (YYYY-MM-DD from 1911-01-01 to 2010-12-31, or a YYMMDD number); the
// YYMMDD value, 0 for an empty cell, nullopt when it is no date.
std::optional<std::int32_t> ParseDate(std::string_view text);
// Reads a number cell (decimal, optionally signed, exponent allowed; blank is 0).
std::optional<MbfSingle> ParseNumber(std::string_view text);

// The blank records an import starts each row from: blanks in text, zeros in numbers.
std::array<std::uint8_t, MailRecord::kSize> BlankMailRecord();
std::vector<std::uint8_t> BlankUserRecord(const std::vector<Column>& columns, int recordLength);

}  // namespace brightpost::cli
