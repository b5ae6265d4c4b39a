#include "selection/record_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace brightpost::selection {
namespace {

using namespace std::string_literals;

// Takes the result without checking it, so it may be given only values that a single can hold.
MbfSingle Single(double value) { return *MbfSingle::FromDouble(value); }
// The stored bytes of a single as text, for joining into a user record.
std::string Bytes4(const MbfSingle& v) { return {v.bytes.begin(), v.bytes.end()}; }

// A .um file in memory that counts its reads.
class FakeUserRecords final : public UserRecordSource {
 public:
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    ++reads;
    // Noted before the lookup, so that a request for a record that doesn't exist is visible as
    // well.
    lastNumber = recordNumber;
    const auto it = records.find(recordNumber);
    if (it == records.end()) return std::nullopt;
    // Points into the map's own string: changing or erasing that entry ends the view.
    return Bytes(reinterpret_cast<const std::uint8_t*>(it->second.data()), it->second.size());
  }
  std::map<std::int64_t, std::string> records;
  int reads = 0;
  std::int64_t lastNumber = 0;
};

// googletest builds a new fixture for each test, so changes to the record or criteria don't carry
// over between tests, though they do build up within one.
class RecordFilterTest : public ::testing::Test {
 protected:
  RecordFilterTest() {
    record.company = TextField<30>("Goldsmith Co.");
    record.firstName = TextField<20>("Ann");
    // This name and the state are in lower case, so they match upper-case criteria only if the
    // filter converts them.
    record.lastName = TextField<20>("smithson");
    record.city = TextField<16>("Springfield");
    record.state = TextField<2>("il");
    record.zip = TextField<9>("139998888");
    record.selectCodes = TextField<10>("XB");
    record.date = Single(871124);
    record.numeric = Single(1234.56);
    record.dataLine = TextField<15>("ABCDEFGHIJKLMNO");
    record.carrierRoute = TextField<4>("C012");
  }

  // Goes through RecordSelected, which prepares a new filter each time; changes made to the
  // criteria or fields since the last call therefore count.
  bool Selected() { return RecordSelected(record, criteria, fields, userRecords); }

  MailRecord record;
  SelectionCriteria criteria;
  std::array<UserFieldDef, 10> fields{};
  FakeUserRecords userRecords;
};

// Any status but 'D' passes here, a lower-case letter included. The read count shows that default
// criteria leave the user-fields file alone.
TEST_F(RecordFilterTest, DefaultsSelectEveryRecordThatIsNotDeleted) {
  for (char status : {' ', 'n', 'x'}) {
    record.status = status;
    EXPECT_TRUE(Selected()) << status;
  }
  record.status = 'D';
  EXPECT_FALSE(Selected());
  EXPECT_EQ(userRecords.reads, 0);
}

TEST(CodeMatch, OrAndExact) {
  struct Case {
    std::string_view codes;
    std::string_view wanted;
    char logic;
    bool match;
  };
  // "XB" holds one of the wanted codes A and B, enough for 'O' but not for 'A'. "BAX" has both, in
  // any order, which satisfies 'A', while 'E' refuses "BA" because the order differs.
  const Case cases[] = {
      {"XB        ", "AB", 'O', true},  {"XB        ", "AB", 'A', false},
      {"XB        ", "AB", 'E', false}, {"XAB       ", "AB", 'E', true},
      {"BA        ", "AB", 'E', false}, {"BAX       ", "AB", 'A', true},
      {"A         ", "A", 'E', true},   {"AB        ", "A", 'E', false},
      {"          ", "A", 'O', false},  {"C         ", "AB", 'O', false},
      {"B         ", "AB", '?', true},  // an unknown logic matches as "or"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeMatch(c.codes, c.wanted, c.logic), c.match)
        << "[" << c.codes << "] " << c.wanted << " " << c.logic;
  }
}

TEST_F(RecordFilterTest, StatesSearchAndZips) {
  const auto check = [&](const char* what, const std::function<void(SelectionCriteria&)>& set,
                         bool expected) {
    // Starts from default criteria each time, so a case tests just what its own setter fills in.
    // The record is not reset.
    criteria = SelectionCriteria{};
    set(criteria);
    EXPECT_EQ(Selected(), expected) << what;
  };
  check(
      "state list matches upper-cased", [](auto& c) { c.stateList[1] = "IL"; }, true);
  check(
      "state not listed", [](auto& c) { c.stateList[0] = "CA"; }, false);
  check(
      "one-letter state entry", [](auto& c) { c.stateList[0] = "I"; }, false);
  check(
      "list with only entry 4 is inactive", [](auto& c) { c.stateList[3] = "CA"; }, true);
  check(
      "active list searched to entry 30",
      [](auto& c) {
        // The first entry makes the list active and the last one supplies the match; a search
        // limited to the three activating entries would fail here.
        c.stateList[0] = "CA";
        c.stateList[29] = "IL";
      },
      true);
  check(
      "search in last name", [](auto& c) { c.searchText = "SMITHSON"; }, true);
  check(
      "search in company", [](auto& c) { c.searchText = "GOLDSMITH CO"; }, true);
  check(
      "search in city", [](auto& c) { c.searchText = "FIELD"; }, true);
  check(
      "search not found", [](auto& c) { c.searchText = "JONES"; }, false);
  check(
      "zip range 12-13",
      [](auto& c) {
        // The zip 139998888 is cut to two characters for each bound, so "13" is still inside the
        // range.
        c.zipFrom = "12";
        c.zipTo = "13";
      },
      true);
  check(
      "zip above zipTo", [](auto& c) { c.zipTo = "12"; }, false);
  check(
      "zip below zipFrom", [](auto& c) { c.zipFrom = "14"; }, false);
  check(
      "zip list prefix", [](auto& c) { c.zipList[2] = "139"; }, true);
  check(
      "zip list no prefix", [](auto& c) { c.zipList[0] = "123"; }, false);
  check(
      "codes or", [](auto& c) { c.wantedCodes = "AB"; }, true);
  check(
      "codes and",
      [](auto& c) {
        c.wantedCodes = "AB";
        c.codeLogic = 'A';
      },
      false);

  // Remains for whatever follows in this test, as check resets the criteria alone.
  record.zip = TextField<9>("");
  check(
      "blank zip fails zipFrom", [](auto& c) { c.zipFrom = "12"; }, false);
}

TEST_F(RecordFilterTest, DateAndNumericRanges) {
  struct Case {
    double date;
    std::int32_t from;
    std::int32_t to;
    bool selected;
  };
  // A bound of 0 is open: 871124 with no lower bound is refused by 871123 alone. A record date of
  // 0 is a value like any other, below 870101 but within an upper bound of 871231.
  const Case dates[] = {
      {871124, 871124, 871124, true}, {871124, 871125, 0, false},
      {871124, 0, 871123, false},     {0, 870101, 0, false},  // no date fails a lower bound
      {0, 0, 871231, true},
  };
  for (const Case& c : dates) {
    record.date = c.date == 0 ? MbfSingle{} : Single(c.date);
    criteria.dateFrom = c.from;
    criteria.dateTo = c.to;
    EXPECT_EQ(Selected(), c.selected) << c.date << " in " << c.from << ".." << c.to;
  }
  criteria = SelectionCriteria{};
  // The bounds compare as the singles they were typed for: a stored 1234.56 equals 1234.56.
  criteria.numericFrom = 1234.56;
  // Both bounds are the value itself, so the record passes only if bound and stored number round
  // to the same single.
  criteria.numericTo = 1234.56;
  EXPECT_TRUE(Selected());
  criteria.numericFrom = 1234.57;
  EXPECT_FALSE(Selected());
  // A negative lower bound is a real bound that 1234.56 meets; it is the upper bound of 1234.55
  // that refuses the record.
  criteria.numericFrom = -5;
  criteria.numericTo = 1234.55;
  EXPECT_FALSE(Selected());
}

TEST_F(RecordFilterTest, UserFieldRangesByType) {
  fields[0].fieldType = 'C';
  fields[0].fieldLength = 6;
  fields[1].fieldType = 'D';
  fields[1].fieldLength = 4;
  fields[2].fieldType = 'N';
  fields[2].fieldLength = 5;
  fields[3].fieldType = '?';
  fields[3].fieldLength = 2;
  // Laid out by the field lengths: six characters of text, four bytes of date, four bytes of
  // number plus one filler to make five, and two for the type without a test. A wrong length above
  // would shift the fields after it.
  userRecords.records[3] = "ACME  "s + Bytes4(Single(870704)) + Bytes4(Single(1234.5)) + "z" + "zz";
  criteria.userFieldSelect = true;

  // Without user data the record fails, even with every range empty.
  EXPECT_FALSE(Selected());
  // With no record number set, the record fails before the file is asked.
  EXPECT_EQ(userRecords.reads, 0);
  record.userFieldsRecNo = Single(-3);
  EXPECT_FALSE(Selected());
  record.userFieldsRecNo = Single(9);  // beyond the file
  EXPECT_FALSE(Selected());
  // Shows that 9 was really requested and refused for want of a record, not turned down
  // beforehand.
  EXPECT_EQ(userRecords.lastNumber, 9);

  record.userFieldsRecNo = Single(3);
  struct Case {
    std::size_t field;
    std::string from;
    std::string to;
    bool selected;
  };
  // The text is cut to each bound's length: "ACM" is below "ACN", and "ACME" is above "ACLZ". The
  // date 07/05/87 becomes 870705, one above the stored 870704, while 00/00/00 becomes 0 and sets
  // no lower bound.
  const Case cases[] = {
      {0, "", "", true},
      {0, "AB", "AC", true},  // the first two characters against each bound
      {0, "ACN", "", false},
      {0, "", "ACLZ", false},
      {1, "07/04/87", "07/04/87", true},
      {1, "07/05/87", "", false},
      {1, "00/00/00", "07/03/87", false},
      {2, " 1234.5", " 1234.5", true},
      {2, " 1234.51", "", false},
      {2, "", " 1000", false},
      {3, "zz", "zz", true},  // a type without a test
  };
  for (const Case& c : cases) {
    // Clears all slots first, so that one field's bounds are tested at a time.
    criteria.userFrom = {};
    criteria.userTo = {};
    criteria.userFrom[c.field] = c.from;
    criteria.userTo[c.field] = c.to;
    EXPECT_EQ(Selected(), c.selected)
        << "field " << c.field << " [" << c.from << "," << c.to << "]";
  }
  EXPECT_EQ(userRecords.lastNumber, 3);

  // The user-fields file is read only when the earlier tests pass.
  const int reads = userRecords.reads;
  // The record's date, 871124, is below this bound, and the date test comes before the user-field
  // ranges; the read count must stand still.
  criteria.dateFrom = 900101;
  EXPECT_FALSE(Selected());
  EXPECT_EQ(userRecords.reads, reads);
}

TEST(LineTestMatch, OperatorsOnCharactersOfTheDataLine) {
  const std::string_view line = "ABCDEFGHIJKLMNO";
  struct Case {
    int start;
    int end;
    std::string_view op;
    std::string_view value;
    bool match;
  };
  // Positions count from 1, so 3 to 4 is "CD". The value is cut to the length of the span, which
  // makes "CDX" equal, but a shorter value is not padded: "C" differs from "CD" and sorts below
  // it.
  const Case cases[] = {
      {3, 4, "=", "CD", true},
      {3, 4, "=", "CDX", true},  // the value is cut to 2
      {3, 4, "=", "C", false},
      {3, 4, ">", "C", true},
      {3, 4, ">", "D", false},
      {3, 4, "<", "CE", true},
      {3, 4, "<=", "CD", true},
      {3, 4, "=<", "CC", false},
      {3, 4, ">=", "CD", true},
      {3, 4, "=>", "CE", false},
      {3, 4, "<>", "CD", false},
      {3, 4, "><", "XX", true},
      {3, 4, "==", "CD", false},
      {1, 15, "=", "ABCDEFGHIJKLMNO", true},
      // Positions outside 1-15 take only the characters inside the line.
      {14, 20, "=", "NO", true},
      {14, 20, "=", "NOPQRST", false},
      {14, 20, "<", "NOPQRST", true},
      {16, 20, "=", "", true},
      {16, 20, "<", "A", true},
      {-5, 2, "=", "AB", true},
      {-5, 2, "=", "ABCDEFGH", false},
      {-5, 2, ">", "AA", true},
      {9, 3, "=", "", false},
      {9, 3, "<>", "A", false},  // end before start: never
      {2147483647, 2147483647, "=", "A", false},
      {-2147483647, 2147483647, ">", "A", true},
  };
  for (const Case& c : cases) {
    LineTest test{c.start, c.end, std::string(c.op), std::string(c.value)};
    EXPECT_EQ(LineTestMatch(test, line), c.match)
        << c.start << "-" << c.end << " " << c.op << " [" << c.value << "]";
  }
}

TEST_F(RecordFilterTest, DataLineRangeTestsAndConnectors) {
  // Against the line "ABCDEFGHIJKLMNO" the first test holds and the second fails, since position 2
  // is B. The third would hold if it had an operator; without one it counts as not set.
  const LineTest yes{1, 1, "=", "A"};
  const LineTest no{2, 2, "=", "X"};
  const LineTest incomplete{2, 2, "", "B"};
  struct Case {
    const char* what;
    LineTest test1;
    LineTest test2;
    std::string connector;
    bool selected;
  };
  // An incomplete first test switches off both, so the failing second one has no say. An unknown
  // connector refuses the record even though both tests hold.
  const Case cases[] = {
      {"test 1 alone", yes, LineTest{}, "", true},
      {"test 1 fails", no, LineTest{}, "AND", false},
      {"incomplete test 1 is skipped", incomplete, no, "AND", true},
      {"connector empty: test 1 only", yes, no, "", true},
      {"incomplete test 2: test 1 only", yes, incomplete, "AND", true},
      {"AND", yes, no, "AND", false},
      {"AND both", yes, yes, "AND", true},
      {"OR", no, yes, "OR", true},
      {"OR neither", no, no, "OR", false},
      {"other connector", yes, yes, "XOR", false},
  };
  for (const Case& c : cases) {
    criteria.lineTest1 = c.test1;
    criteria.lineTest2 = c.test2;
    criteria.lineConnector = c.connector;
    EXPECT_EQ(Selected(), c.selected) << c.what;
  }
  // Drops the last case's tests and connector, which would otherwise refuse the record before the
  // range matters.
  criteria = SelectionCriteria{};
  criteria.lineFrom = "ABC";
  criteria.lineTo = "ABD";
  EXPECT_TRUE(Selected());
  criteria.lineFrom = "ABD";
  EXPECT_FALSE(Selected());
}

TEST_F(RecordFilterTest, CarrierRouteRangeAndList) {
  // The route C012 is cut to "C0" for the lower bound and "C01" for the upper, so it passes; with
  // "C00" as the upper bound its "C01" lies above.
  criteria.routeFrom = "C0";
  criteria.routeTo = "C01";
  EXPECT_TRUE(Selected());
  criteria.routeTo = "C00";
  EXPECT_FALSE(Selected());
  criteria = SelectionCriteria{};
  // Index 2 is the last entry that can make a list active.
  criteria.routeList[2] = "C01";
  EXPECT_TRUE(Selected());
  criteria.routeList[2] = "R0";
  EXPECT_FALSE(Selected());
  // With the third entry cleared, the one at index 5 is the only one left and doesn't activate the
  // list, so its mismatch with C012 has no effect.
  criteria.routeList[2].clear();
  criteria.routeList[5] = "R0";  // inactive
  EXPECT_TRUE(Selected());
}

}  // namespace
}  // namespace brightpost::selection
