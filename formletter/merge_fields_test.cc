#include "formletter/merge_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brightpost::formletter {
namespace {

using namespace std::string_literals;

// Keeps the values of each slot so that a test sees them one by one.
class RecordingWriter final : public MergeWriter {
 public:
  // Cleaned values are recorded here too, as the base class passes them on after cleaning.
  void AppendValue(std::string_view value) override { values.emplace_back(value); }
  void EndRecord() override { ++records; }
  std::vector<std::string> values;
  int records = 0;
};

// The optional is dereferenced unchecked, so pass only numbers the 4-byte form can hold.
MbfSingle Single(double value) { return *MbfSingle::FromDouble(value); }

// Built from a range rather than a C string, so zero bytes are kept.
std::string Bytes4(const MbfSingle& v) { return {v.bytes.begin(), v.bytes.end()}; }

// No offset is set: a field's place follows from the lengths of the fields before it.
UserFieldDef Field(char type, std::string_view name, std::int16_t length) {
  UserFieldDef f;
  f.fieldType = type;
  f.fieldName = TextField<15>(name);
  f.fieldLength = length;
  return f;
}

class MergeFieldsTest : public ::testing::Test {
 protected:
  MergeFieldsTest() {
    record.company = TextField<30>("The \"Best\" Co.");
    record.firstName = TextField<20>("Mr. John Q.");
    record.lastName = TextField<20>("Smith");
    record.address1 = TextField<30>("1 Main St");
    record.city = TextField<16>("SPRINGFIELD");
    record.state = TextField<2>("IL");
    record.zip = TextField<9>("123456789");
    record.selectCodes = TextField<10>("AB");
    record.phone = TextField<17>("555-0100");
    record.date = Single(871124);
    record.userFieldsRecNo = Single(1);
    record.numeric = Single(12.25);
    record.dataLine = TextField<15>("data");
    record.carrierRoute = TextField<4>("C001");
    fields[0] = Field('C', "Color", 10);
    fields[1] = Field('D', "Joined", 4);
    fields[2] = Field('N', "Amount", 6);  // only its first 4 bytes hold the number
    fields[3] = Field('X', "Other", 3);
    fields[4] = Field('D', "Narrow", 2);  // too narrow for a number: reads 0
    // The fields lie end to end: Color at 0, Joined at 10, Amount at 14, Other at 20 and Narrow at
    // 23, 25 bytes in all. The two bytes after 7.5 fill up Amount's six and must not affect its
    // value.
    userRecord = "Blue      "s + Bytes4(Single(870704)) + Bytes4(Single(7.5)) + "\xAA\xBB"s +
                 "abc"s + "\x12\x34"s;
  }

  std::vector<std::string> Values(std::string_view slots, char dateFormat = '5') {
    return ValuesWith(slots, dateFormat, UserBytes(userRecord.size()));
  }

  // The mail record number is fixed at 42, which is what slot O is expected to print.
  std::vector<std::string> ValuesWith(std::string_view slots, char dateFormat,
                                      std::optional<Bytes> user) {
    const MergeFieldFormatter formatter(fields, dateFormat, "Dear \"Friend\"");
    RecordingWriter writer;
    for (char slot : slots) formatter.AppendSlot(slot, record, 42, user, writer);
    return writer.values;
  }

  // A view into userRecord, not a copy: size must not exceed its length, and the string must not
  // change while the view is in use.
  Bytes UserBytes(std::size_t size) const {
    return Bytes(reinterpret_cast<const std::uint8_t*>(userRecord.data()), size);
  }

  MailRecord record;
  std::array<UserFieldDef, 10> fields{};
  std::string userRecord;
};

TEST_F(MergeFieldsTest, EveryLetterAndDigit) {
  struct Case {
    char slot;
    std::vector<std::string> values;
  };
  // A list holding one empty string means an empty value was written; an empty list means none
  // was. Slot 4 reads 0, which date format 5 prints without a month name and with the year 2000.
  const Case cases[] = {
      {'A', {"The 'Best' Co."}},
      {'B', {"Mr. John Q."}},
      {'C', {"Smith"}},
      {'D', {"1 Main St"}},
      {'E', {""}},
      {'F', {"SPRINGFIELD"}},
      {'G', {"IL"}},
      {'H', {"12345-6789"}},
      {'I', {"AB"}},
      {'J', {"555-0100"}},
      {'K', {"Nov 24, 1987"}},
      {'L', {" 12.25"}},
      {'M', {"data"}},
      {'N', {"C001"}},
      {'O', {"42"}},
      {'P', {"Mr.", "John", "Q", "Smith", "", "Mr. Smith"}},
      {'0', {"Blue"}},
      {'1', {"Jul 04, 1987"}},
      {'2', {"7.50"}},
      {'3', {}},  // a type other than C, D and N: no value at all
      {'4', {" 00, 2000"}},
      {'5', {}},  // the digit of an undefined field
      {'Z', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Values(std::string(1, c.slot)), c.values) << c.slot;
}

// A last name alone is enough to keep the salutation out of B. With both names blank, B gives one
// value and P its six, five of them empty, which makes seven.
TEST_F(MergeFieldsTest, GenericSalutationOnlyWithoutAnyName) {
  record.firstName = TextField<20>("");
  EXPECT_EQ(Values("B"), std::vector<std::string>{""});
  record.lastName = TextField<20>("");
  EXPECT_EQ(Values("BP"),
            (std::vector<std::string>{"Dear \"Friend\"", "", "", "", "", "", "Dear \"Friend\""}));
}

TEST_F(MergeFieldsTest, ZeroDatesAndRecordsWithoutUserData) {
  record.date = MbfSingle{};
  for (char format : std::string_view("1234567890")) {
    EXPECT_EQ(Values("K", format), std::vector<std::string>{""}) << format;
  }
  // Bytes 10 to 13 are the Joined date. Zero there is printed as a date, whereas the mail record's
  // own zero date gives an empty value.
  userRecord.replace(10, 4, 4, '\0');
  EXPECT_EQ(Values("1", '1'), std::vector<std::string>{"00/00/00"});

  // Without user data every digit slot is empty, whatever its type.
  record.userFieldsRecNo = MbfSingle{};
  // Slot 3 counts here although its type is X: without a user record number the type is not looked
  // at. The unreadable case below gives three values instead of four.
  EXPECT_EQ(Values("0123"), (std::vector<std::string>{"", "", "", ""}));
  // User data that could not be read: empty values, and still none for the other type.
  record.userFieldsRecNo = Single(7);
  EXPECT_EQ(ValuesWith("0123", '1', std::nullopt), (std::vector<std::string>{"", "", ""}));
  // A short record gives what it holds and nothing beyond it.
  EXPECT_EQ(ValuesWith("012", '1', UserBytes(6)),
            (std::vector<std::string>{"Blue", "00/00/00", "0.00"}));
}

TEST_F(MergeFieldsTest, WholeRecordsByteExact) {
  record = MailRecord{};
  record.company = TextField<30>("Acme");
  record.lastName = TextField<20>("Smith");
  record.zip = TextField<9>("123456789");
  // Needed for slot 3 to give no value; with a record number of zero it would give an empty one.
  record.userFieldsRecNo = Single(1);
  const MergeFieldFormatter formatter(fields, '1', "");
  StringSink sink;
  DelimitedWriter delimited(sink);
  formatter.WriteRecord("ABH", record, 1, std::nullopt, delimited);
  formatter.WriteRecord("3", record, 2, std::nullopt, delimited);  // no value: nothing written
  EXPECT_EQ(sink.Text(), "\"Acme\",\"\",\"12345-6789\"\r\n");

  // WordPerfect output ends each value with 0x12 and each record with 0x05 and a line break. A
  // record without values therefore still leaves its end mark here, while the delimited form
  // writes nothing. These calls take the MergeWriter overload.
  StringSink wpSink;
  WordPerfectWriter wp(wpSink);
  formatter.WriteRecord("ABH", record, 1, std::nullopt, wp);
  formatter.WriteRecord("3", record, 2, std::nullopt, wp);
  EXPECT_EQ(wpSink.Text(),
            "Acme\x12\x12"
            "12345-6789\x12\x05\r\n\x05\r\n"s);
}

// The delimited form's line (written at a cursor, stored texts trimmed on the record's
// masks) against the values one by one, joined by hand: for records with and without
// double quotes, with fields blank, full to their width, or with blanks inside.
TEST_F(MergeFieldsTest, DelimitedLineIsTheValuesJoined) {
  const std::string slots = "ABCDEFGHIJKLMNOP0123456789";
  const auto line = [&](const MergeFieldFormatter& formatter) {
    StringSink sink;
    DelimitedWriter delimited(sink);
    formatter.WriteRecord(slots, record, 42, UserBytes(userRecord.size()), delimited);
    return sink.Text();
  };
  const auto joined = [&](const MergeFieldFormatter& formatter) {
    RecordingWriter writer;
    formatter.WriteRecord(slots, record, 42, UserBytes(userRecord.size()), writer);
    std::string text;
    for (const std::string& value : writer.values)
      text += (text.empty() ? "\"" : ",\"") + value + "\"";
    return text + "\r\n";
  };
  const MergeFieldFormatter formatter(fields, '2', "Friend");
  EXPECT_EQ(line(formatter), joined(formatter));  // a double quote in the company
  record.company = TextField<30>("Acme Widgets and Gadgets Corp.");  // full width
  EXPECT_EQ(line(formatter), joined(formatter));
  record.firstName = TextField<20>("");
  record.address2 = TextField<30>("  Suite   9   ");
  record.city = TextField<16>("ABCDEFGHIJKLMNOP");
  record.carrierRoute = TextField<4>("R 1 ");
  record.dataLine = TextField<15>("");
  EXPECT_EQ(line(formatter), joined(formatter));
  record.lastName = TextField<20>("");  // no name at all: the generic salutation
  record.date = MbfSingle{};
  EXPECT_EQ(line(formatter), joined(formatter));
  record.phone = TextField<17>("555 \"0100\"");  // a quote far from the names
  EXPECT_EQ(line(formatter), joined(formatter));
}

}  // namespace
}  // namespace brightpost::formletter
