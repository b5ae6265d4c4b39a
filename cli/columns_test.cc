/*
 * These tests pin how cells travel between table text and the fixed bytes of a mail or user
 * record. Text goes in through ParseNumber, ParseDate or StoreCell and comes out through
 * FormatNumber or AppendCell, starting from a blank record wherever a record is needed. Expected
 * results are either written out by hand or computed a second way, by MbfSingle or the standard
 * parser, and mostly compared as stored bytes rather than as numbers. The last test holds the
 * import's fast path, StoreSimpleCell, to the result of StoreCell for the same cell.
 */
#include "cli/columns.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "cli/cp437_text.h"
#include "cli/import_cells.h"

namespace brightpost::cli {
namespace {

// Only four of the ten definitions are filled in, and the zeroed ones add no column. A name that
// is taken or has nothing usable left falls back to "user" plus its position counted from 1, so
// fields[2] becomes user3 and fields[3] becomes user4.
TEST(ColumnsTest, NamesEveryFieldThenTheUserFields) {
  std::array<UserFieldDef, 10> fields{};
  fields[0] = {'C', "Member Type", 12};
  fields[1] = {'D', "Joined", 4};
  fields[2] = {'N', "City", 6};  // taken by the mail record's city
  fields[3] = {'C', "---", 3};   // nothing left of its name
  std::string names;
  for (const Column& c : ListColumns(fields)) names += c.name + " ";
  EXPECT_EQ(names,
            "status company first last address1 address2 city state zip codes phone date userrec "
            "number dataline route index1 index2 index3 index4 index5 index6 member_type joined "
            "user3 user4 ");
  const auto columns = ListColumns(fields);
  // Index 23 is "joined", since 22 built-in columns and member_type come before it. Its offset
  // counts from the start of the user fields: Member Type fills bytes 0 to 11, so Joined begins at
  // 12.
  EXPECT_EQ(columns[23].type, ColumnType::kDate);
  EXPECT_EQ(columns[23].offset, 12);
  EXPECT_EQ(columns[24].type, ColumnType::kNumber);
  EXPECT_EQ(ColumnKey("  First-Name "), "first_name");
  EXPECT_EQ(ColumnKey("ZIP"), "zip");
}

// Comparing bytes proves that the short text still carries enough digits to restore the stored
// value exactly. The list reaches towards both ends of the format: 1.5e38 lies near its largest
// value, and 3e-39 is already below the smallest normal IEEE float.
TEST(ColumnsTest, NumbersAreWrittenShortAndReadBackToTheSameBytes) {
  const double values[] = {0,    1,        -1,      0.1,  1234.25, 3.3,   16777216,
                           1e-7, 123456.7, -0.0625, 1e20, 1.5e38,  3e-39, 65535};
  for (double v : values) {
    const auto m = MbfSingle::FromDouble(v);
    ASSERT_TRUE(m) << v;
    const std::string text = FormatNumber(*m);
    const auto back = ParseNumber(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->bytes, m->bytes) << v << " written as " << text;
  }
  EXPECT_EQ(FormatNumber(*MbfSingle::FromDouble(0.1)), "0.1");
  EXPECT_EQ(FormatNumber(*MbfSingle::FromDouble(1234.25)), "1234.25");
  EXPECT_EQ(FormatNumber(MbfSingle::FromWhole(10000000)), "10000000");
  // The standard parsers accept "nan" and "inf", so ParseNumber has to turn them away itself.
  // "12x" shows that the whole cell must be used up, and "1e999" that a value too large is refused
  // instead of clamped.
  for (const char* bad : {"abc", "1,5", "12x", "nan", "inf", "--1", "0x10", "1e999"}) {
    EXPECT_FALSE(ParseNumber(bad)) << bad;
  }
  // Blanks around the number and a leading plus are allowed. An empty cell is a valid zero, not an
  // error.
  EXPECT_EQ(ParseNumber(" +12 ")->ToDouble(), 12);
  EXPECT_TRUE(ParseNumber("")->IsZero());
}

TEST(ColumnsTest, NumbersReadGiveTheBytesOfTheGeneralConversion) {
  // Whole numbers, and floats of every exponent and sign written in their shortest form,
  // come out as MbfSingle::FromDouble makes them (the import reads them another way).
  for (std::int32_t n = 0; n <= 16777216; n += n < 70000 ? 1 : 9973) {
    // Each whole number below 70000 is tried, then steps of 9973 up to 2^24, the point to which a
    // 24-bit mantissa holds all whole numbers exactly.
    const auto m = ParseNumber(std::to_string(n));
    ASSERT_TRUE(m) << n;
    ASSERT_EQ(m->bytes, MbfSingle::FromWhole(n).bytes) << n;
  }
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t bits = random();
    // The low nine bits of i become the sign and exponent while the random mantissa stays. i = 127
    // gives a value from 1 up to 2, and i = 383 gives the same range negative.
    if (i < 512) bits = (static_cast<std::uint32_t>(i) << 23) | (bits & 0x7FFFFF);  // each exponent
    float f;
    std::memcpy(&f, &bits, 4);
    // Exponent 255 means infinity or NaN, which have no number text to compare, so i = 255 and i =
    // 511 are passed over here.
    if (!std::isfinite(f)) continue;
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, f).ptr;
    // to_chars writes no terminating zero, so the string is built from the two pointers. strtod
    // below needs the terminator that std::string adds.
    const std::string written(text, end);
    const auto general = MbfSingle::FromDouble(std::strtod(written.c_str(), nullptr));
    const auto m = ParseNumber(written);
    // Both ways must also agree on what has no MBF value, so a float outside the format's range
    // has to be refused by ParseNumber too.
    ASSERT_EQ(m.has_value(), general.has_value()) << written;
    if (m) {
      ASSERT_EQ(m->bytes, general->bytes) << written;
    }
  }
}

// Dates are stored as the number yymmdd. Years 00 to 10 belong to 2000 and 11 to 99 to 1900, so
// 100101 is 2010-01-01 but 110101 is 1911-01-01. Leading zeros vanish in a number: 229 stands for
// 000229, which is 2000-02-29, and ParseDate must read the bare "229" the same way.
TEST(ColumnsTest, DatesFollowTheCenturyRule) {
  struct Case {
    std::int32_t yymmdd;
    const char* iso;
  };
  const Case cases[] = {{871124, "1987-11-24"},
                        {100101, "2010-01-01"},
                        {110101, "1911-01-01"},
                        {229, "2000-02-29"},
                        {991231, "1999-12-31"}};
  // The date occupies 4 bytes at offset 185 of the mail record. The copies into record.data() +
  // 185 below rely on these same two numbers.
  Column date{"date", ColumnType::kDate, false, 185, 4, "date"};
  for (const Case& c : cases) {
    auto record = BlankMailRecord();
    const auto m = MbfSingle::FromWhole(c.yymmdd);
    std::memcpy(record.data() + 185, m.bytes.data(), 4);
    std::string out;
    ExportCounts counts;
    EXPECT_EQ(AppendCell(out, date, record.data(), nullptr, false, counts), CellKind::kText);
    EXPECT_EQ(out, c.iso);
    EXPECT_EQ(ParseDate(c.iso), c.yymmdd) << c.iso;
    EXPECT_EQ(ParseDate(std::to_string(c.yymmdd)), c.yymmdd) << c.yymmdd;
  }
  // The first two lie one day outside the range two-digit years can hold, 1911-01-01 to
  // 2010-12-31. Accepting either would store a date that reads back a century off.
  for (const char* bad : {"2011-01-01", "1910-12-31", "1987-02-29", "1987-13-01", "24.11.1987",
                          "871199", "1987-11-24x"}) {
    EXPECT_FALSE(ParseDate(bad)) << bad;
  }
  EXPECT_EQ(ParseDate(""), 0);

  // A stored value that is no calendar day is written as its number, and counted.
  auto record = BlankMailRecord();
  // 871399 would be day 99 of month 13. Export keeps the number so that nothing stored is lost.
  const auto m = MbfSingle::FromWhole(871399);
  std::memcpy(record.data() + 185, m.bytes.data(), 4);
  std::string out;
  ExportCounts counts;
  EXPECT_EQ(AppendCell(out, date, record.data(), nullptr, false, counts), CellKind::kNumber);
  EXPECT_EQ(out, "871399");
  EXPECT_EQ(counts.datesNotDates, 1);
}

TEST(ColumnsTest, TextCellsTrimBlanksAndCheckTheWidth) {
  const Column state{"state", ColumnType::kText, false, 147, 2, "state"};
  const Column zip{"zip", ColumnType::kZip, false, 149, 9, "zip"};
  Cp437Encoder encoder;
  std::string scratch;
  bool truncated = false;
  auto record = BlankMailRecord();
  EXPECT_EQ(StoreCell(state, "NY", record.data(), nullptr, encoder, {}, scratch, truncated), "");
  EXPECT_EQ(StoreCell(zip, "12345-6789", record.data(), nullptr, encoder, {}, scratch, truncated),
            "");
  // The state ends at 147 + 2 = 149, where the ZIP code begins, so one read of 11 bytes checks
  // both fields and that neither runs into the other. The hyphen is not stored; export puts it
  // back.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 147, 11), "NY123456789");
  EXPECT_EQ(StoreCell(state, "NYC", record.data(), nullptr, encoder, {}, scratch, truncated),
            "is 3 characters long, the field holds 2");
  // With the first import setting on, the same long cell is accepted and the cut is reported
  // through the flag instead of a message.
  EXPECT_EQ(StoreCell(state, "NYC", record.data(), nullptr, encoder, {true}, scratch, truncated),
            "");
  EXPECT_TRUE(truncated);

  std::string out;
  ExportCounts counts;
  AppendCell(out, zip, record.data(), nullptr, false, counts);
  EXPECT_EQ(out, "12345-6789");
  // A ZIP code that is not nine digits is written as it is stored.
  std::memcpy(record.data() + 149, "K1A 0B6  ", 9);
  // AppendCell adds to the end of out, so the earlier result has to be cleared first.
  out.clear();
  AppendCell(out, zip, record.data(), nullptr, false, counts);
  EXPECT_EQ(out, "K1A 0B6");
}

// A ZIP code a spreadsheet read as a number comes back without its leading zeros: 3-4 or
// 7-8 digits refuse the row (naming the cause), or get their zeros back, or stay as asked.
TEST(ColumnsTest, ZipCodesWithoutTheirLeadingZeros) {
  const Column zip{"zip", ColumnType::kZip, false, 149, 9, "zip"};
  struct Case {
    const char* cell;
    ShortZip policy;
    const char* stored;   // the 9 bytes of the field, or nullptr: refused
    const char* problem;  // a piece of the refusal
  };
  // Padding goes to the next full length: 3 or 4 digits to five, 7 or 8 to nine, so "501" becomes
  // "00501" and "6001234" becomes "006001234". Six digits match neither case and are kept. Shorter
  // values are filled with blanks to the 9 bytes of the field.
  const Case cases[] = {
      {"2108", ShortZip::kRefuse, nullptr, "has 4 digits, not 5: a spreadsheet probably read"},
      {"2108", ShortZip::kRefuse, nullptr, "--pad-zip puts the zeros back (02108)"},
      {"501", ShortZip::kRefuse, nullptr, "(00501)"},
      {"21081234", ShortZip::kRefuse, nullptr, "has 8 digits, not 9"},
      {"2108", ShortZip::kPad, "02108    ", ""},
      {"501", ShortZip::kPad, "00501    ", ""},
      {"21081234", ShortZip::kPad, "021081234", ""},
      {"6001234", ShortZip::kPad, "006001234", ""},
      {"2108", ShortZip::kKeep, "2108     ", ""},
      {"02108", ShortZip::kRefuse, "02108    ", ""},
      {"02108-1234", ShortZip::kRefuse, "021081234", ""},
      {"K1A 0B6", ShortZip::kRefuse, "K1A 0B6  ", ""},  // not digits: text as it is
      {"123456", ShortZip::kRefuse, "123456   ", ""},
      {"", ShortZip::kRefuse, "         ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    Cp437Encoder encoder;
    std::string scratch;
    bool truncated = false;
    auto record = BlankMailRecord();
    ImportSettings settings;
    settings.shortZip = c.policy;
    const std::string problem =
        StoreCell(zip, c.cell, record.data(), nullptr, encoder, settings, scratch, truncated);
    if (c.stored == nullptr) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    } else {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 149, 9), c.stored);
    }
  }
}

// What a spreadsheet's default import makes of short codes (1PM a time, 2E1 a number) is
// refused, naming the cause; codes and text that only look a little like them are kept.
TEST(ColumnsTest, CodesASpreadsheetTurnedIntoTimesOrNumbers) {
  const Column codes{"codes", ColumnType::kText, false, 158, 10, "codes"};
  const Column company{"company", ColumnType::kText, false, 1, 30, "company"};
  struct Case {
    const Column* column;
    const char* cell;
    const char* problem;  // a piece of the refusal, "" for a kept cell
  };
  // "01:00:00 PM" has 11 characters and the codes field holds 10, so its expected message also
  // shows that the spreadsheet check comes before the width check. The pattern must cover the
  // whole cell: "2.00E+" lacks exponent digits, and "Open 01:00:00 PM" has other text in front.
  const Case cases[] = {
      {&codes, "01:00:00 PM", "is a time of day as a spreadsheet writes one"},
      {&codes, "2.00E+01", "is a number in scientific notation as a spreadsheet writes one"},
      {&company, "-1.5E-07", "open the file with this column as text"},
      {&codes, "1PM", ""},
      {&codes, "2E1", ""},
      {&codes, "2.00E+", ""},
      {&company, "1.5", ""},
      {&company, "Open 01:00:00 PM", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    Cp437Encoder encoder;
    std::string scratch;
    bool truncated = false;
    auto record = BlankMailRecord();
    const std::string problem =
        StoreCell(*c.column, c.cell, record.data(), nullptr, encoder, {}, scratch, truncated);
    if (*c.problem == 0) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

// Whole numbers are made from their bits without the float: the same bytes as the codec's.
TEST(ColumnsTest, WholeNumbersGiveTheCodecsBytes) {
  // The fixed values sit on both sides of powers of two, such as 8388607 and 8388608, where the
  // exponent steps up and a wrong shift would show.
  std::vector<std::int32_t> values = {1,      2,      3,       7,       8,        255,     256,
                                      871124, 991231, 8388607, 8388608, 16777215, 16777216};
  // This adds 1, 4, 13, 40 and so on up to 2391484, covering many bit lengths with few values.
  for (std::int32_t v = 1; v < 5000000; v = v * 3 + 1) values.push_back(v);
  for (const std::int32_t v : values) {
    const auto parsed = ParseNumber(std::to_string(v));
    ASSERT_TRUE(parsed) << v;
    EXPECT_EQ(parsed->bytes, MbfSingle::FromWhole(v).bytes) << v;
  }
}

// Decimal fractions read by one division give the float parser's value.
TEST(ColumnsTest, DecimalFractionsGiveTheParsersBytes) {
  std::mt19937 random(11);
  std::vector<std::string> texts = {
      "507.25",     "-0.5",       "0.1",  "16777215.0", "1677721.6", "0.000000001",
      "9.99999999", "-1234.5678", "0.00", "12.",        ".5",        "-.5",
      "1.2.3",      "1e5",        "+2.5", " 2.5",       "2.5 "};
  for (int k = 0; k < 20000; ++k) {
    // The modulus limits the value to k % 25 bits, so short and long numbers up to 24 bits come
    // equally often.
    const std::uint32_t value = random() % (1u << (k % 25));
    std::string digits = std::to_string(value);
    const std::size_t point = random() % 10;
    // Zeros are put in front until a digit stands before the point: value 7 with three decimals
    // becomes "0007" and then "0.007". With no decimals, "7." gets a final zero below.
    if (digits.size() <= point) digits.insert(0, point - digits.size() + 1, '0');
    digits.insert(digits.size() - point, ".");
    if (point == 0) digits += "0";
    texts.push_back((k % 3 == 0 ? "-" : "") + digits);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = ParseNumber(text);
    // from_chars takes neither leading blanks nor a plus sign, both of which ParseNumber allows,
    // so they are cut off for the reference only.
    const std::string_view trimmed = std::string_view(text).substr(text.find_first_not_of(" +"));
    float f = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), f);
    if (error != std::errc() || end != trimmed.data() + trimmed.size()) {
      continue;  // read by the parser as before; what it makes of these is checked elsewhere
    }
    ASSERT_TRUE(parsed);
    // Widening a float to double is exact, so the expected bytes carry the float's rounding and no
    // second one.
    const auto expected = MbfSingle::FromDouble(static_cast<double>(f));
    ASSERT_TRUE(expected);
    EXPECT_EQ(parsed->bytes, expected->bytes);
  }
}

// The fast path of an import stores what StoreCell stores, or leaves the cell to it.
TEST(ColumnsTest, SimpleCellsStoreWhatStoreCellStores) {
  // The widths 5, 6 and 4 add up to the 15 bytes given to BlankUserRecord below. Changing a width
  // means changing that number as well.
  const std::array<UserFieldDef, 10> fields = {
      UserFieldDef{'C', "Note", 5}, UserFieldDef{'D', "Joined", 6}, UserFieldDef{'N', "Amount", 4}};
  const std::vector<Column> columns = ListColumns(fields);
  // The reference points into columns, which must stay unchanged while it is used. A misspelled
  // name throws, so it cannot pass as a tested case.
  const auto named = [&](const char* name) -> const Column& {
    for (const Column& c : columns) {
      if (c.name == name) return c;
    }
    throw std::logic_error(name);
  };
  struct Case {
    const char* column;
    const char* cell;
    bool fast;  // stored by the fast path
  };
  // A false here does not mean the cell is bad, only that StoreCell has to decide. "870228" is a
  // valid date in its other form, while "2108" needs the short ZIP policy.
  const Case cases[] = {
      {"first", "Ann", true},
      {"first", "", true},
      {"first", "12345678901234567890", true},
      {"first", "123456789012345678901", false},  // too long
      {"status", "A", true},
      {"codes", "2.00E+01", false},
      {"codes", "01:00:00 PM", false},
      {"codes", "-1", true},
      {"codes", "1PM", true},
      {"zip", "02108", true},
      {"zip", "021081234", true},
      {"zip", "02108-1234", true},
      {"zip", "02108-123x", false},
      {"zip", "0210801234", false},
      {"zip", "2108", false},
      {"zip", "2108123", false},
      {"zip", "AB1 2CD", true},
      {"date", "1987-02-28", true},
      {"date", "1988-02-29", true},
      {"date", "1987-02-29", false},
      {"date", "1910-12-31", false},
      {"date", "2010-12-31", true},
      {"date", "2011-01-01", false},
      {"date", "870228", false},
      {"date", " 1987-02-28", false},
      {"number", "0", true},
      {"number", "1234567", true},
      {"number", "12345678", false},
      {"number", "507.25", true},
      {"number", "-0.5", true},
      {"number", "0.00", false},
      {"number", "1e5", false},
      {"number", "abc", false},
      {"userrec", "16777216", true},
      {"userrec", "16777217", false},
      {"userrec", "00000007", true},
      {"userrec", "-1", false},
      {"note", "abcde", true},
      {"note", "abcdef", false},
      {"joined", "1999-12-31", true},
      {"amount", "12.75", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.cell);
    const Column& column = named(c.column);
    const CellTarget target = TargetOf(column);
    const std::string_view cell = c.cell;
    auto fastMail = BlankMailRecord();
    auto fastUser = BlankUserRecord(columns, 15);
    // An empty cell never reaches StoreSimpleCell: the record is already blank, and the comparison
    // below confirms that StoreCell leaves it so.
    const bool stored =
        cell.empty() || StoreSimpleCell(target, cell, fastMail.data(), fastUser.data());
    EXPECT_EQ(stored, c.fast);
    auto mail = BlankMailRecord();
    auto user = BlankUserRecord(columns, 15);
    if (!stored) {
      // A declined cell must leave no partial write, because StoreCell then works on the same
      // record.
      EXPECT_EQ(fastMail, mail);  // left unwritten
      EXPECT_EQ(fastUser, user);
      continue;
    }
    Cp437Encoder encoder;
    std::string scratch;
    bool truncated = false;
    EXPECT_EQ(StoreCell(column, cell, mail.data(), user.data(), encoder, {}, scratch, truncated),
              "");
    // Whole records are compared, so a write outside the column's own bytes fails too.
    EXPECT_EQ(fastMail, mail);
    EXPECT_EQ(fastUser, user);
  }
}

}  // namespace
}  // namespace brightpost::cli
