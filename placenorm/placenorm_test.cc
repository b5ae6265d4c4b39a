#include "placenorm/placenorm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files/block_rewriter.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/format/mail_record.h"
#include "common/testing/bytes.h"
#include "common/testing/headless_platform.h"
#include "common/testing/keep_screen.h"
#include "common/testing/list_workspace.h"
#include "placenorm/proper_case.h"

namespace brightpost::placenorm {
namespace {

using test_support::HeadlessPlatform;

using test_support::Bytes;

std::string Entry(std::string_view zip, std::string_view city) {
  std::string entry(kCityEntrySize, ' ');
  entry.replace(0, zip.size(), zip);
  entry.replace(kZipCodeWidth, city.size(), city);
  return entry;
}

// The dictionary of these tests, sorted by ZIP code; 20001 holds a blank name.
std::string TestCities() {
  return Entry("20001", "") + Entry("33301", "FT LAUDERDALE") + Entry("60601", "CHICAGO") +
         Entry("63101", "SAINT LOUIS") + Entry("78501", "MCALLEN");
}

MailRecord Person(char status, std::string_view lastName, std::string_view city,
                  std::string_view zip) {
  MailRecord r;
  r.status = status;
  r.company = "ACME SUPPLY";
  r.firstName = "Pat";
  r.lastName = lastName;
  r.address1 = "1 Main St";
  r.city = city;
  r.state = "IL";
  r.zip = zip;
  r.phone = "555-0100";
  r.date = MbfSingle::FromWhole(871124);
  r.date.bytes[0] |= 1;  // bytes that are not a clean encoding must survive too
  r.dataLine = "keep me";
  return r;
}

// A row of the progress box (columns 20 to 60) with a text from column 25.
std::string BoxRow(std::string_view text) {
  std::string inside = "    " + std::string(text);
  inside.resize(39, ' ');
  return std::string(19, ' ') + "║" + inside + "║";
}

// A workspace with the list SMITH current, its records and a city dictionary.
struct Workspace {
  HeadlessPlatform p;
  std::vector<std::string> lastScreen;  // the screen buffer when the program handed over

  Workspace(const std::vector<MailRecord>& records, const std::string& cities,
            const std::string& tail = "") {
    test_support::RegisterList(p.dir, {.records = records, .tail = tail});
    p.dir.Write("current.mai", "smith   ");  // found whatever its letter case
    if (!cities.empty()) p.dir.Write("city.mai", cities);
  }
  int Run() {
    std::optional<ScreenBuffer> kept;
    const int status = p.Run(kPlacenormProfile, [&](Session& session) {
      test_support::KeepScreenOnHandOver(session, kept, [&] { placenorm::Run(session); });
    });
    if (kept) lastScreen = test_support::ScreenRows(*kept);
    return status;
  }
  std::string Mail() const { return p.dir.Read("SMITH.m"); }
  MailRecord Record(int n) const {
    const std::string bytes = Mail().substr(static_cast<std::size_t>(n - 1) * 240, 240);
    std::array<std::uint8_t, 240> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return MailRecord::Decode(raw);
  }
  std::string ScreenRow(int row) const {
    std::string text = lastScreen.at(static_cast<std::size_t>(row - 1));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

TEST(Placenorm, LayoutOffsetsMatchTheMailRecord) {
  MailRecord r = Person('D', "X", "CITYNAME", "123456789");
  const auto bytes = r.Encode();
  EXPECT_EQ(bytes[kStatusOffset], 'D');
  EXPECT_EQ(Bytes(bytes).substr(kCityOffset, 16), "CITYNAME        ");
  EXPECT_EQ(Bytes(bytes).substr(kZipOffset, 9), "123456789");
}

// Every entry of a large dictionary, whose mixed-case forms are made up front, gives the
// form made from its name on its own.
TEST(Placenorm, EveryEntryOfALargeDictionaryGivesItsMixedCaseForm) {
  const std::vector<std::string> names = {
      "SAINT LOUIS", "MCALLEN", "FT LAUDERDALE", "O'FALLON", "XYZ", "LA CANADA-FLINT", ""};
  std::string bytes;
  constexpr int kEntries = 12001;
  for (int n = 0; n < kEntries; ++n) {
    bytes += Entry(std::to_string(10000 + n), names[static_cast<std::size_t>(n) % names.size()]);
  }
  const CityDictionary dictionary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  CityFixer fixer(dictionary);
  for (int n = 0; n < kEntries; ++n) {
    const std::string& name = names[static_cast<std::size_t>(n) % names.size()];
    const std::string zip = std::to_string(10000 + n);
    SCOPED_TRACE(zip);
    const auto wrong = Person('A', "X", "NOWHERE", zip).Encode();
    const auto same = Person('A', "X", name, zip).Encode();
    const auto corrected = fixer.CorrectedCity(wrong);
    EXPECT_FALSE(fixer.CorrectedCity(same));
    if (name.empty()) {
      EXPECT_FALSE(corrected);
    } else {
      ASSERT_TRUE(corrected);
      EXPECT_EQ(*corrected, TextField<16>(ProperCase(name)));
    }
  }
}

TEST(Placenorm, CorrectsCitiesAndLeavesEveryOtherByte) {
  struct Row {
    MailRecord record;
    const char* city;  // what the city field holds afterwards
    const char* why;
  };
  const std::vector<Row> rows = {
      {Person(' ', "One", "CHICGO", "60601"), "Chicago", "misspelt"},
      {Person(' ', "Two", "CHICGO", "606011234"), "Chicago", "nine-digit ZIP, first five"},
      {Person('D', "Three", "CHICGO", "60601"), "CHICGO", "deleted: never changed"},
      {Person(' ', "Four", "chicago", "60601"), "chicago", "same city in lower case"},
      {Person(' ', "Five", "CHICAGO", "60601"), "CHICAGO", "same city in upper case"},
      {Person(' ', "Six", "NOWHERE", "99999"), "NOWHERE", "ZIP not in the dictionary"},
      {Person(' ', "Seven", "WASHINGTON", "20001"), "WASHINGTON", "blank dictionary name"},
      {Person(' ', "Eight", "FORT LAUDERDALE", "33301"), "FT Lauderdale", "vowel-less word"},
      {Person('n', "Nine", "MC ALLEN", "78501"), "McAllen", "status n is not deleted"},
      {Person(' ', "Ten", "  CHICAGO", "60601"), "Chicago", "leading blanks differ"},
      {Person(' ', "Eleven", "Saint Louis", "63101"), "Saint Louis", "already right"},
      {Person(' ', "Twelve", "CHICGO", "6060"), "CHICGO", "short ZIP: key 6060 and a blank"},
      {Person('D', "Thirteen", "X", "60601"), "X", "deleted last record"},
  };
  std::vector<MailRecord> records;
  for (const Row& row : rows) records.push_back(row.record);
  Workspace w(records, TestCities(), "PARTIAL");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.handedOverTo(), "utility");

  std::string expected;
  for (const Row& row : rows) {
    MailRecord r = row.record;
    r.city = row.city;
    expected += Bytes(r.Encode());
  }
  expected += "PARTIAL";
  const std::string actual = w.Mail();
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(actual.substr(i * 240, 240), expected.substr(i * 240, 240))
        << "record " << i + 1 << " (" << rows[i].why << ")";
  }
  EXPECT_EQ(actual.substr(rows.size() * 240), "PARTIAL");

  // The progress screen, as it stood at the end: the counter shows the last record
  // although it is deleted.
  EXPECT_EQ(w.ScreenRow(3).substr(19), "╔═══════════════════════════════════════╗");
  EXPECT_EQ(w.ScreenRow(4), BoxRow(""));
  EXPECT_EQ(w.ScreenRow(5), BoxRow("Now Fixing City Names."));
  EXPECT_EQ(w.ScreenRow(6), BoxRow(""));
  EXPECT_EQ(w.ScreenRow(7), BoxRow("Processing Record #  13"));
  EXPECT_EQ(w.ScreenRow(9), BoxRow("Press 'Esc' to Exit."));
  EXPECT_EQ(w.ScreenRow(11).substr(19), "╚═══════════════════════════════════════╝");
}

TEST(Placenorm, AListThatIsAlreadyRightIsNeverWritten) {
  Workspace w({Person(' ', "A", "Chicago", "60601"), Person(' ', "B", "chicago", "606019999"),
               Person('D', "C", "WRONG", "60601"), Person(' ', "D", "ANY", "00000")},
              TestCities());
  const std::string before = w.Mail();
  FaultPlan noWrites;
  noWrites.pathContains = "SMITH.m";
  noWrites.writeLimit = 0;  // any write would fail and end the program with status 1
  w.p.files.SetFaultPlan(&noWrites);
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.handedOverTo(), "utility");
  EXPECT_EQ(w.Mail(), before);
}

TEST(Placenorm, EscAfterANonDeletedRecordStopsTheWalk) {
  // Polls: after record 1 (held), record 2 ('x', ignored), none after the deleted
  // record 3, Esc after record 4. Records 5 and 6 stay as they were.
  std::vector<MailRecord> records;
  for (int i = 1; i <= 6; ++i) {
    records.push_back(Person(i == 3 ? 'D' : ' ', "N" + std::to_string(i), "CHICGO", "60601"));
  }
  Workspace w(records, TestCities());
  w.p.console.HoldKeysForPolls(1).Type("x").Press(kEsc);
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.handedOverTo(), "utility");
  const char* expected[] = {"Chicago", "Chicago", "CHICGO", "Chicago", "CHICGO", "CHICGO"};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(w.Record(i).city.Trimmed(), expected[i - 1]) << "record " << i;
  }
  EXPECT_EQ(w.ScreenRow(7), BoxRow("Processing Record #  4"));
}

TEST(Placenorm, LongListEscInTheSecondBlock) {
  // More records than one block of the walk; every third city is misspelt. Esc after
  // record 1501 (in the second block): the records up to it are corrected, the rest not.
  const int total = static_cast<int>(kWalkBlockRecords) * 2 + 5;
  const int stopAt = static_cast<int>(kWalkBlockRecords) + 477;
  std::vector<MailRecord> records;
  for (int i = 1; i <= total; ++i) {
    records.push_back(Person(' ', "N" + std::to_string(i), i % 3 == 0 ? "CHICGO" : "CHICAGO",
                             i % 2 == 0 ? "60601" : "606014321"));
  }
  Workspace w(records, TestCities());
  w.p.console.HoldKeysForPolls(stopAt - 1).Press(kEsc);
  EXPECT_EQ(w.Run(), 0);
  const std::string after = w.Mail();
  ASSERT_EQ(after.size(), records.size() * 240);
  for (int i = 1; i <= total; ++i) {
    MailRecord expected = records[static_cast<std::size_t>(i - 1)];
    if (i % 3 == 0 && i <= stopAt) expected.city = "Chicago";
    ASSERT_EQ(after.substr(static_cast<std::size_t>(i - 1) * 240, 240), Bytes(expected.Encode()))
        << "record " << i;
  }
  EXPECT_EQ(w.ScreenRow(7), BoxRow("Processing Record #  " + std::to_string(stopAt)));
}

TEST(Placenorm, CtrlCKeepsTheRecordsCorrectedBeforeIt) {
  std::vector<MailRecord> records(4, Person(' ', "X", "CHICGO", "60601"));
  Workspace w(records, TestCities());
  w.p.console.HoldKeysForPolls(1).PressCtrlC();  // read by the poll after record 2
  EXPECT_EQ(w.Run(), 130);
  EXPECT_EQ(w.p.handedOverTo(), "");
  const char* expected[] = {"Chicago", "Chicago", "CHICGO", "CHICGO"};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(w.Record(i).city.Trimmed(), expected[i - 1]) << "record " << i;
  }
}

TEST(Placenorm, StopsBeforeTheWalk) {
  struct Case {
    const char* why;
    int records;
    std::string cities;  // empty: no city.mai at all
    const char* message;
  } cases[] = {
      {"empty list", 0, TestCities(), "<<< The current mail file is empty >>>"},
      {"empty list and no dictionary", 0, "", "<<< The current mail file is empty >>>"},
      {"no dictionary", 2, "", "<<< The CITY.MAI file is not installed. >>>"},
      {"dictionary shorter than a record", 2, "60601CHICAGO",
       "<<< The CITY.MAI file is not installed. >>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<MailRecord> records(static_cast<std::size_t>(c.records),
                                    Person(' ', "X", "CHICGO", "60601"));
    Workspace w(records, c.cities, c.records == 0 ? "TAIL" : "");
    const std::string before = w.Mail();
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(w.p.handedOverTo(), "utility");
    EXPECT_EQ(w.p.Row(5), std::string(9, ' ') + c.message);
    EXPECT_EQ(w.Mail(), before);
    EXPECT_TRUE(w.p.dir.Exists("city.mai")) << "opening a missing file creates it empty";
  }
}

TEST(Placenorm, StartUpStopsHandOverToUtility) {
  Workspace w({Person(' ', "X", "CHICGO", "60601")}, TestCities());
  w.p.dir.Write("current.mai", "JONES   ");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.Row(5), "         <<< The current mail file is not in filename table. >>>");
  EXPECT_EQ(w.p.handedOverTo(), "utility");
}

TEST(Placenorm, FileInUseDialogueNamesTheFileBeingOpened) {
  struct Case {
    const char* held;
    const char* dialogue;
    const char* answer;
    const char* target;
    const char* recordOneCity;
  } cases[] = {
      {"city.mai", "The file CITY.MAI is already in use.", "T", "utility", "Chicago"},
      {"SMITH.m", "The file SMITH is already in use.", "T", "utility", "Chicago"},
      {"city.mai", "The file CITY.MAI is already in use.", "m", "mainmenu", "CHICGO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + " " + c.answer);
    Workspace w({Person(' ', "X", "CHICGO", "60601")}, TestCities());
    std::optional<RecordFile> holder =
        w.p.files.OpenRecords(c.held, 21, OpenMode::kLocked);  // another program's hold
    std::string seen;
    w.p.console
        .Then([&] {
          seen = w.p.Row(17);
          holder.reset();
        })
        .Type(c.answer);
    EXPECT_EQ(w.Run(), 0);
    // Inside the dialogue's box (its left edge at column 5), from column 10.
    const std::string expected = std::string("    ║    ") + c.dialogue;
    EXPECT_EQ(seen.substr(0, expected.size()), expected);
    EXPECT_EQ(w.p.handedOverTo(), c.target);
    EXPECT_EQ(w.Record(1).city.Trimmed(), c.recordOneCity);
  }
}

TEST(Placenorm, AWriteFailureIsReportedAndKeepsTheRecordsWrittenBefore) {
  // Every city misspelt; the disk fills up once the first batch's corrections are out,
  // while the second batch's journal is written. A batch is as many whole blocks of the
  // walk as fit in the rewriter's batch; the first batch's journal is a header (512 bytes)
  // and an entry of 9 bytes per record (CHICGO to Chicago: two bytes of distance from the
  // entry before, one of length, six old bytes), the second's a head of 40 bytes and its
  // entries.
  const std::int64_t batch =
      static_cast<std::int64_t>(
          BlockRewriter::DefaultBatchBytes(BlockRewriter::Writer::kCallersThread) / 240) /
      kWalkBlockRecords * kWalkBlockRecords;
  const auto total = static_cast<std::size_t>(batch) + 2;
  Workspace w(std::vector<MailRecord>(total, Person(' ', "A", "CHICGO", "60601")), TestCities());
  FaultPlan fullDisk;
  fullDisk.pathContains = "SMITH.m";
  fullDisk.writeLimit = batch * 240 + 512 + batch * 9 + 40;
  w.p.files.SetFaultPlan(&fullDisk);
  EXPECT_EQ(w.Run(), 1);
  EXPECT_EQ(w.p.handedOverTo(), "");
  EXPECT_EQ(w.Mail().size(), total * 240);
  EXPECT_EQ(w.Record(1).city.Trimmed(), "Chicago");
  EXPECT_EQ(w.Record(static_cast<int>(batch)).city.Trimmed(), "Chicago");
  EXPECT_EQ(w.Record(static_cast<int>(total) - 1).city.Trimmed(), "CHICGO");
  EXPECT_EQ(w.Record(static_cast<int>(total)).city.Trimmed(), "CHICGO");
  EXPECT_FALSE(w.p.dir.Exists("SMITH.m-journal"));
}

}  // namespace
}  // namespace brightpost::placenorm
