#include "cli/row_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace brightpost::cli {
namespace {

MbfSingle MbfOfWord(std::uint32_t word) {
  MbfSingle m;
  for (int i = 0; i < 4; ++i) m.bytes[static_cast<std::size_t>(i)] = (word >> (8 * i)) & 0xFF;
  return m;
}

std::uint32_t WordOf(const MbfSingle& m) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i)
    word |= static_cast<std::uint32_t>(m.bytes[static_cast<std::size_t>(i)]) << (8 * i);
  return word;
}

std::string Fast(std::uint32_t word) {
  char buffer[64];
  const MbfSingle m = MbfOfWord(word);
  return std::string(buffer, WriteMbfNumber(buffer, m.bytes.data()));
}

TEST(RowEncoderTest, NumbersAreTheGeneralConversionsText) {
  // Every exponent with mantissas of few and of many significant bits (the short exact
  // forms end where a shorter decimal would read back as the same float), both signs.
  std::mt19937 random(7);
  int checked = 0;
  for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
    for (int zeros = 0; zeros <= 23; ++zeros) {
      for (int k = 0; k < 40; ++k) {
        const std::uint32_t mantissa = (random() & 0x7FFFFFu) >> zeros << zeros;
        const std::uint32_t sign = (k & 1) != 0 ? 0x800000u : 0;
        const std::uint32_t word = (exponent << 24) | sign | mantissa;
        ASSERT_EQ(Fast(word), FormatNumber(MbfOfWord(word))) << std::hex << word;
        ++checked;
      }
    }
  }
  // Whole numbers, and quarters as lists hold amounts of money.
  for (std::int32_t n = 0; n <= 16777216; n += n < 100000 ? 1 : 7919) {
    const MbfSingle m = MbfSingle::FromWhole(n);
    ASSERT_EQ(Fast(WordOf(m)), FormatNumber(m)) << n;
    const auto quarter = MbfSingle::FromDouble(n / 4.0 + 0.25);
    ASSERT_TRUE(quarter);
    ASSERT_EQ(Fast(WordOf(*quarter)), FormatNumber(*quarter)) << n;
  }
  EXPECT_GT(checked, 200000);
  EXPECT_EQ(Fast(WordOf(*MbfSingle::FromDouble(507.25))), "507.25");
  EXPECT_EQ(Fast(WordOf(*MbfSingle::FromDouble(-0.0625))), "-0.0625");
  EXPECT_EQ(Fast(WordOf(*MbfSingle::FromDouble(1234.1))), "1234.1");
  EXPECT_EQ(Fast(0x00800000u), "0");  // a sign without an exponent is still 0
}

// Fields of the user-fields record of every width class the encoder plans for.
std::array<UserFieldDef, 10> TestUserFields() {
  std::array<UserFieldDef, 10> fields{};
  fields[0] = {'C', "Member Type", 12};
  fields[1] = {'D', "Joined", 4};
  fields[2] = {'N', "Donation", 4};
  fields[3] = {'C', "Notes", 40};  // longer than 32
  fields[4] = {'N', "Small", 2};   // a number cut to two bytes
  fields[5] = {'D', "Short Date", 3};
  fields[6] = {'C', "Flag", 1};
  fields[7] = {'C', "Remark", 17};
  fields[8] = {'D', "Renewal", 6};
  fields[9] = {'C', "Tail", 3};  // ends the record: reads past it must not show
  return fields;
}

// Bytes of a text field: mostly letters and blanks, some digits, now and then a byte
// that needs quoting or decoding, trailing blanks of any length.
void FillText(std::mt19937& random, std::uint8_t* p, int width) {
  const int used = static_cast<int>(random() % static_cast<unsigned>(width + 1));
  for (int i = 0; i < width; ++i) {
    std::uint8_t b = ' ';
    if (i < used) {
      const unsigned roll = random() % 100;
      b = roll < 60   ? static_cast<std::uint8_t>('A' + random() % 26)
          : roll < 75 ? ' '
          : roll < 90 ? static_cast<std::uint8_t>('0' + random() % 10)
          : roll < 92 ? ','
          : roll < 94 ? '"'
          : roll < 96 ? static_cast<std::uint8_t>(0x80 + random() % 128)
          : roll < 98 ? static_cast<std::uint8_t>(random() % 32)
                      : 0x7F;
    }
    p[i] = b;
  }
}

// A number field: 0, a whole number, a quarter, a day, a value that is no day, any bits.
void FillNumber(std::mt19937& random, std::uint8_t* p, int width) {
  MbfSingle m;
  switch (random() % 7) {
    case 0:
      break;
    case 1:
      m = MbfSingle::FromWhole(static_cast<std::int32_t>(random() % 100000));
      break;
    case 2:
      m = *MbfSingle::FromDouble(static_cast<double>(random() % 400000) / 4 - 20000);
      break;
    case 3:
      m = MbfSingle::FromWhole(static_cast<std::int32_t>(
          (random() % 100) * 10000 + (1 + random() % 12) * 100 + 1 + random() % 31));
      break;
    case 4:
      m = MbfSingle::FromWhole(static_cast<std::int32_t>(random() % 1000000));
      break;
    default:
      for (auto& b : m.bytes) b = static_cast<std::uint8_t>(random());
      break;
  }
  std::memcpy(p, m.bytes.data(), static_cast<std::size_t>(std::min(width, 4)));
  for (int i = 4; i < width; ++i) p[i] = static_cast<std::uint8_t>(random());
}

// Random rows written by the encoder and cell by cell by WriteCell: the same text.
void RowsAreTheCellWritersTextFor(const std::vector<Column>& columns) {
  const int userLength = LayoutOfUserFields(TestUserFields()).recordLength;
  std::mt19937 random(11);
  std::vector<std::uint8_t> mail(MailRecord::kSize);
  std::vector<std::uint8_t> user(static_cast<std::size_t>(userLength));
  for (const bool csv : {true, false}) {
    for (const bool rawDates : {false, true}) {
      RowEncoder encoder(columns, userLength, csv, rawDates);
      std::vector<char> out(encoder.rowBound());
      for (int row = 0; row < 20000; ++row) {
        for (const Column& c : columns) {
          std::uint8_t* field = (c.user ? user.data() : mail.data()) + c.offset;
          if (c.type == ColumnType::kText) {
            FillText(random, field, c.width);
          } else if (c.type == ColumnType::kZip) {
            // Five or nine digits, or anything.
            FillText(random, field, c.width);
            const unsigned digits = random() % 3 == 0 ? 5 : 9;
            if (random() % 4 != 0) {
              for (unsigned i = 0; i < digits; ++i) field[i] = '0' + random() % 10;
            }
          } else {
            FillNumber(random, field, c.width);
          }
        }
        const bool withUser = random() % 3 != 0;
        const std::uint8_t* userRecord = withUser ? user.data() : nullptr;

        std::string expected;
        ExportCounts expectedCounts;
        for (std::size_t i = 0; i < columns.size(); ++i) {
          if (i > 0) expected += csv ? ',' : '\t';
          char cell[512];
          expected.append(cell, WriteCell(cell, columns[i], mail.data(), userRecord, rawDates, csv,
                                          expectedCounts));
        }
        expected += csv ? "\r\n" : "\n";

        ExportCounts counts;
        char* end = encoder.Write(out.data(), mail.data(), userRecord, counts);
        ASSERT_LE(static_cast<std::size_t>(end - out.data()), encoder.rowBound());
        ASSERT_EQ(std::string(out.data(), end), expected)
            << "row " << row << (csv ? " csv" : " tsv") << (rawDates ? " raw dates" : "");
        ASSERT_EQ(counts.datesNotDates, expectedCounts.datesNotDates) << "row " << row;
      }
    }
  }
}

TEST(RowEncoderTest, RowsAreTheCellWritersText) {
  // Every column in the list's order (the mail record's cells are then written by code
  // made for them), and the same columns the other way round (the general loop).
  const auto listed = ListColumns(TestUserFields());
  for (const auto& columns : {listed, std::vector<Column>(listed.rbegin(), listed.rend())}) {
    SCOPED_TRACE(columns.front().name + " first");
    RowsAreTheCellWritersTextFor(columns);
  }
}

TEST(RowEncoderTest, PickedColumnsInAnyOrderAndNone) {
  const auto all = ListColumns(TestUserFields());
  const int userLength = LayoutOfUserFields(TestUserFields()).recordLength;
  // The last user field first, a mail field twice, the ZIP code last.
  const std::vector<Column> columns = {all.back(), all[3], all[3], all[22], all[8]};
  std::vector<std::uint8_t> mail(MailRecord::kSize, ' ');
  std::vector<std::uint8_t> user(static_cast<std::size_t>(userLength), ' ');
  std::memcpy(mail.data() + 51, "O'Neil, Jr.", 11);
  std::memcpy(mail.data() + 149, "021081234", 9);
  std::memcpy(user.data() + all[22].offset, "Family", 6);
  RowEncoder encoder(columns, userLength, true, false);
  std::vector<char> out(encoder.rowBound());
  ExportCounts counts;
  char* end = encoder.Write(out.data(), mail.data(), user.data(), counts);
  EXPECT_EQ(std::string(out.data(), end), ",\"O'Neil, Jr.\",\"O'Neil, Jr.\",Family,02108-1234\r\n");
  end = encoder.Write(out.data(), mail.data(), nullptr, counts);
  EXPECT_EQ(std::string(out.data(), end), ",\"O'Neil, Jr.\",\"O'Neil, Jr.\",,02108-1234\r\n");

  RowEncoder none({}, userLength, false, false);
  std::vector<char> line(none.rowBound());
  end = none.Write(line.data(), mail.data(), user.data(), counts);
  EXPECT_EQ(std::string(line.data(), end), "\n");
}

}  // namespace
}  // namespace brightpost::cli
