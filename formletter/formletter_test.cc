#include "formletter/formletter.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/files/testing/fault_injecting_file_system.h"
#include "common/format/mail_record.h"
#include "common/format/setup_record.h"
#include "common/startup/run_program.h"
#include "common/testing/bytes.h"
#include "common/testing/headless_platform.h"
#include "common/testing/keep_screen.h"
#include "common/testing/list_workspace.h"
#include "common/testing/one_processor.h"
#include "formletter/merge_walk.h"

namespace brightpost::formletter {
namespace {

using test_support::HeadlessPlatform;
using test_support::OneProcessor;

// Default file name that `Fields` types on screen 2. Its seven characters plus Enter are part of
// the key count in `AnUnsortedListStopsBeforeAnyOutput`, so a name of another length changes that
// number.
constexpr char kOut[] = "OUT.TXT";

using test_support::Bytes;

// The result of `FromDouble` is dereferenced unchecked, so pass only values that the format can
// hold.
MbfSingle Number(double value) { return *MbfSingle::FromDouble(value); }

std::string Trim(std::string text) {
  // For a text of blanks alone `find_last_not_of` returns npos, and npos + 1 wraps to 0, so the
  // whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A screen row as UTF-8 with each text placed from its column (1-80), trailing blanks
// removed: the form the rows of a frame are compared in.
std::string RowWith(std::initializer_list<std::pair<int, std::string_view>> texts) {
  // One string per screen column, because a box glyph takes several bytes but a single cell. Where
  // texts overlap the later one wins, and whatever runs past column 80 is dropped.
  std::vector<std::string> cells(80, " ");
  for (const auto& [col, text] : texts) {
    int cell = col - 1;
    for (std::size_t i = 0; i < text.size() && cell < 80; ++cell) {
      // The cast matters where char is signed: a lead byte such as 0xE2 would be negative there
      // and would count as a one-byte character.
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte gives the length of the UTF-8 sequence: "║" starts with 0xE2, so three bytes
      // go into one cell and `i` moves on by three.
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      cells[static_cast<std::size_t>(cell)] = std::string(text.substr(i, length));
      i += length;
    }
  }
  std::string row;
  for (const std::string& cell : cells) row += cell;
  return Trim(row);
}

// Takes the glyph as a string, since "═" is three bytes long and the fill constructor of
// std::string repeats single chars.
std::string Repeat(std::string_view glyph, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += glyph;
  return text;
}

// The rows of a frame that differ from the expected ones, for one readable failure.
void ExpectRows(const std::vector<std::string>& frame,
                const std::vector<std::pair<int, std::string>>& rows, const char* screen) {
  // A fatal assertion here leaves this helper, not the calling test; it keeps the indexing below
  // inside a frame that has the expected 25 rows.
  ASSERT_EQ(frame.size(), 25u) << screen;
  for (const auto& [row, text] : rows) {
    // Row numbers count from 1 as on the screen, and rows that the caller does not list are not
    // compared.
    EXPECT_EQ(Trim(frame[static_cast<std::size_t>(row - 1)]), text) << screen << " row " << row;
  }
}

// The address is the same for everyone, so tests differ only in what they pass or set afterwards.
// Date, numeric value and user-field record number stay at their defaults.
MailRecord Person(char status, std::string_view first, std::string_view last,
                  std::string_view state = "IL") {
  MailRecord r;
  r.status = status;
  r.firstName = first;
  r.lastName = last;
  r.address1 = "1 Main St";
  r.city = "Springfield";
  r.state = state;
  r.zip = "62701";
  return r;
}

// `count` active records named N1, N2, ...; the records in `deleted` marked "D".
std::vector<MailRecord> Numbered(int count, const std::set<int>& deleted = {}) {
  std::vector<MailRecord> records;
  for (int i = 1; i <= count; ++i) {
    // The last name carries the record number, so slot C identifies a record as well as slot O
    // does.
    records.push_back(Person(deleted.count(i) ? 'D' : ' ', "Pat", "N" + std::to_string(i)));
  }
  return records;
}

// Entries are packed one after another with no header, so the number of values passed is the
// record count that the sorted-order check compares with the mail file.
std::string SortedFile(const std::vector<double>& numbers) {
  std::string bytes;
  for (double n : numbers) bytes += Bytes(Number(n).bytes);
  return bytes;
}

// The lines of a delimited output with the single slot O: the record numbers written.
std::string NumberLines(const std::vector<int>& numbers) {
  std::string text;
  // The quote/comma form ends each record with CR LF: {1, 2} gives "1" and "2" on two lines, and
  // an empty list gives an empty text.
  for (int n : numbers) text += "\"" + std::to_string(n) + "\"\r\n";
  return text;
}

// A list SMITH made current, with its records, user fields and companion files; the
// criteria screen replaced by `criteria` (what it was called with is kept).
struct Workspace {
  HeadlessPlatform p;
  SelectionCriteria criteria;
  std::optional<CriteriaScreenInput> criteriaInput;
  std::vector<std::string> lastScreen;  // the screen buffer when the program handed over or failed
  // Also holds the cell attributes and the cursor state, which the rows in `lastScreen` do not
  // carry.
  std::optional<ScreenBuffer> lastBuffer;

  explicit Workspace(const std::vector<MailRecord>& records,
                     const std::array<UserFieldDef, 10>& userFields = {}) {
    test_support::RegisterList(p.dir, {.records = records, .userFields = userFields});
    test_support::MakeCurrent(p.dir, "SMITH");
  }
  // Run on one processor, where the walk starts no thread and does all its work itself.
  bool oneProcessor = false;
  int Run() {
    const std::optional<OneProcessor> pinned =
        oneProcessor ? std::optional<OneProcessor>(std::in_place) : std::nullopt;
    EXPECT_TRUE(!pinned || pinned->ok());
    const int status = RunProgram(p.platform, kFormletterProfile, [this](Session& session) {
      test_support::KeepScreenOnHandOver(session, lastBuffer, [&] {
        try {
          formletter::Run(session, [this](Session&, const CriteriaScreenInput& input) {
            criteriaInput = input;
            return criteria;
          });
        } catch (...) {
          lastBuffer = session.ui().screen();  // the screen a failure ends on, too
          throw;
        }
      });
    });
    if (lastBuffer) lastScreen = test_support::ScreenRows(*lastBuffer);
    return status;
  }
  HeadlessConsole& keys() { return p.console; }
  // Screen 1 answered as given (the bulk answer only when sorted is "Y").
  Workspace& Order(std::string_view type, char sorted = 'N', char reverse = 'N', char bulk = 'N') {
    keys().Type(std::string(type) + "\r").Type(std::string(1, sorted) + "\r");
    keys().Type(std::string(1, reverse) + "\r");
    if (sorted == 'Y') keys().Type(std::string(1, bulk) + "\r");
    return *this;
  }
  // Screen 2 answered as given.
  Workspace& Fields(std::string_view letters, std::string_view name = kOut,
                    std::string_view mode = "O") {
    keys().Type(std::string(letters) + "\r").Type(std::string(name) + "\r");
    keys().Type(std::string(mode) + "\r");
    return *this;
  }
  std::string Output(std::string_view name = kOut) const { return p.dir.Read(name); }
  std::string ScreenRow(int row) const {
    std::string text = lastScreen.at(static_cast<std::size_t>(row - 1));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

// The pairs lie on both sides of the first comma (999 and 1,000). 9,999,999 still fits the nine
// characters exactly, while 12,345,678 needs ten and widens the text.
TEST(RestartPositionText, GroupsDigitsInNineCharacters) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {1, "        1"},       {999, "      999"},       {1000, "    1,000"},
      {1234, "    1,234"},    {123456, "  123,456"},    {1234567, "1,234,567"},
      {9999999, "9,999,999"}, {12345678, "12,345,678"},
  };
  for (const auto& [position, text] : cases) {
    EXPECT_EQ(RestartPositionText(position), text) << position;
  }
}

// A reverse walk with start 0 or 1 begins at the last record, while another start is taken as it
// stands: from 5 in steps of 2 it visits 5, 3, 1. The limit counts written records, not visited
// ones: with records 1 and 3 deleted, a limit of 2 writes 2 and 4 and ends at position 4.
TEST(FormletterWalk, VisitsThePositionsOfStartStepOrderAndMaximum) {
  struct Case {
    const char* name;
    int records;
    std::set<int> deleted;
    std::int64_t start;
    int step;
    std::int64_t limit;
    char reverse;
    std::vector<int> written;
    std::int64_t lastPosition;  // the restart line shows it at the end
  };
  std::vector<int> down500;
  for (int i = 500; i >= 1; --i) down500.push_back(i);
  std::vector<int> down2500;
  for (int i = 2500; i >= 1; --i) down2500.push_back(i);
  std::vector<int> up2500by7;
  // Built from 3 in steps of 7, so the last position is 3 + 356 * 7 = 2495; the next would be
  // 2502, past the end of the list. The restart line must show 2495, not 2500.
  for (int i = 3; i <= 2500; i += 7) up2500by7.push_back(i);
  std::vector<int> down2500by17;
  // 147 steps of 17 lead from 2500 down to exactly 1, so this walk also reaches the first record.
  for (int i = 2500; i >= 1; i -= 17) down2500by17.push_back(i);
  const Case cases[] = {
      {"reverse from 1 over 500", 500, {}, 1, 1, kDefaultRecordLimit, 'Y', down500, 1},
      {"reverse from 5 in steps of 2", 10, {}, 5, 2, kDefaultRecordLimit, 'Y', {5, 3, 1}, 1},
      {"reverse from 0 starts at the end", 4, {}, 0, 1, kDefaultRecordLimit, 'Y', {4, 3, 2, 1}, 1},
      {"forward from 1 in steps of 3", 10, {}, 1, 3, kDefaultRecordLimit, 'N', {1, 4, 7, 10}, 10},
      {"forward from 4", 6, {}, 4, 1, kDefaultRecordLimit, 'N', {4, 5, 6}, 6},
      {"maximum 2 of three", 3, {}, 1, 1, 2, 'N', {1, 2}, 2},
      {"rejected records do not count", 6, {1, 3}, 1, 1, 2, 'N', {2, 4}, 4},
      {"deleted records skipped backwards",
       5,
       {5, 2},
       1,
       1,
       kDefaultRecordLimit,
       'Y',
       {4, 3, 1},
       1},
      {"reverse over several blocks", 2500, {}, 1, 1, kDefaultRecordLimit, 'Y', down2500, 1},
      {"forward in steps of 7 over blocks",
       2500,
       {},
       3,
       7,
       kDefaultRecordLimit,
       'N',
       up2500by7,
       up2500by7.back()},
      {"reverse in steps of 17, record by record",
       2500,
       {},
       2500,
       17,
       kDefaultRecordLimit,
       'Y',
       down2500by17,
       down2500by17.back()},
  };
  for (const Case& c : cases) {
    // A fresh workspace per case, so neither an output file nor leftover keys carry over from the
    // case before.
    Workspace w(Numbered(c.records, c.deleted));
    w.criteria.startRecord = c.start;
    w.criteria.samplingStep = c.step;
    w.criteria.recordLimit = c.limit;
    w.Order("Q", 'N', c.reverse).Fields("O");
    EXPECT_EQ(w.Run(), 0) << c.name;
    EXPECT_EQ(w.p.handedOverTo(), "mainmenu") << c.name;
    EXPECT_EQ(w.Output(), NumberLines(c.written)) << c.name;
    // The label fills columns 10 to 29 and the nine-character number columns 30 to 38. It shows
    // the last position the walk worked on, so a maximum of 2 leaves 2 there although a third
    // record exists.
    EXPECT_EQ(w.ScreenRow(7), RowWith({{5, "║"},
                                       {10, "Restart Record # is "},
                                       {30, RestartPositionText(c.lastPosition)},
                                       {75, "║"}}))
        << c.name;
  }
}

TEST(FormletterWalk, TheFilterDecidesAndTheCriteriaScreenIsAskedOnce) {
  std::vector<MailRecord> records = Numbered(5);
  // Index 1 is record 2 and index 3 is record 4, the two numbers expected in the output.
  records[1].state = "WI";
  records[3].state = "WI";
  Workspace w(records);
  w.criteria.stateList[0] = "WI";
  // Record order is chosen, so the count check is skipped; the .srt of this list is empty and
  // would fail it against five records.
  w.Order("Q").Fields("OC");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.Output(), "\"2\",\"N2\"\r\n\"4\",\"N4\"\r\n");
  // Fatal on purpose: the lines below dereference the optional.
  ASSERT_TRUE(w.criteriaInput);
  EXPECT_EQ(w.criteriaInput->screenTitle, "Create Mail Merge File Selection Options");
  EXPECT_EQ(w.criteriaInput->screenKind, 'M');
  EXPECT_EQ(w.criteriaInput->recordCount, 5);
  EXPECT_EQ(w.criteriaInput->exitLetter, 'M');
  // The list's companion files were created empty at start-up; the .um of a list
  // without user fields opened all the same.
  EXPECT_TRUE(w.p.dir.Exists("SMITH.srt"));
  EXPECT_EQ(w.p.dir.Read("SMITH.srt"), "");
  EXPECT_TRUE(w.p.dir.Exists("SMITH.um"));
}

// The sorted order: position p takes the record that .srt entry p names; entries that
// name no record of the list (0, beyond the end, negative) are skipped.
TEST(FormletterWalk, SortedOrderFollowsTheSortedFile) {
  struct Case {
    const char* name;
    char reverse;
    char bulk;
    std::vector<char> statuses;  // of records 1..6
    std::vector<int> written;
  };
  // One entry per record of the list; records 7 to 9 are named by none.
  const std::vector<double> order = {3, 0, 1, 12, 2, -1, 6, 5, 4};
  // Read backwards, the order is 4, 5, 6, -1, 2, 12, 1, 0, 3. With record 5 deleted and record 2
  // marked n, a bulk run backward writes 4, 6, 1, 3. Status n alone does not make the filter
  // reject a record: the "filter still asked" case writes record 4, which has it, and drops the
  // deleted record 2.
  const Case cases[] = {
      {"forward", 'N', 'N', {' ', ' ', ' ', ' ', ' ', ' '}, {3, 1, 2, 6, 5, 4}},
      {"backward", 'Y', 'N', {' ', ' ', ' ', ' ', ' ', ' '}, {4, 5, 6, 2, 1, 3}},
      {"filter still asked", 'N', 'N', {' ', 'D', ' ', 'n', ' ', ' '}, {3, 1, 6, 5, 4}},
      // Third in the order is record 2 (status n): two written, then the run ends.
      {"bulk forward stops at n", 'N', 'Y', {' ', 'n', ' ', ' ', ' ', ' '}, {3, 1}},
      {"bulk forward stops at D", 'N', 'Y', {' ', ' ', ' ', ' ', 'D', ' '}, {3, 1, 2, 6}},
      {"bulk backward passes over D and n", 'Y', 'Y', {' ', 'n', ' ', ' ', 'D', ' '}, {4, 6, 1, 3}},
  };
  for (const Case& c : cases) {
    // Nine records to match the nine entries of `order`; with another count the sorted-order check
    // would end the run before the walk.
    std::vector<MailRecord> records = Numbered(9);
    for (std::size_t i = 0; i < c.statuses.size(); ++i) records[i].status = c.statuses[i];
    Workspace w(records);
    w.p.dir.Write("SMITH.srt", SortedFile(order));
    w.criteria.stateList[0] = "ZZ";  // rejects every record: bulk runs never ask
    // Runs that do ask the filter need the state condition taken out again, or they would write
    // nothing.
    if (c.bulk == 'N') w.criteria.stateList[0] = "";
    w.Order("Q", 'Y', c.reverse, c.bulk).Fields("O");
    EXPECT_EQ(w.Run(), 0) << c.name;
    EXPECT_EQ(w.Output(), NumberLines(c.written)) << c.name;
  }
}

// A chunk of sorted positions reads records close together in one read, the few between
// them skipped: each position gets its own record's bytes, whatever the gaps (none, a
// record or two, more than a read spans), repeats and entries outside the list among them,
// on one processor and with threads.
TEST(FormletterWalk, SortedOrderThroughGapsBetweenTheRecordsItNames) {
  constexpr int kRecords = 3000;
  // As many entries as records (the sorted file of the list), in passes through it.
  std::vector<double> order;
  std::vector<int> written;
  const auto add = [&](int n) {
    if (order.size() == kRecords) return;
    order.push_back(n);
    if (n <= kRecords) written.push_back(n);
  };
  int r = 1;
  for (int i = 0; order.size() < kRecords; ++i) {
    add(r);
    if (i % 17 == 0) add(r);             // a repeat
    if (i % 23 == 0) add(kRecords + 5);  // no record of the list
    r += 1 + (i * 7) % 13 + (i % 50 == 0 ? 400 : 0);
    if (r > kRecords) r -= kRecords;  // the next pass
  }
  std::string expected;
  for (const int n : written) {
    expected += "\"" + std::to_string(n) + "\",\"N" + std::to_string(n) + "\"\r\n";
  }
  for (const bool threads : {false, true}) {
    Workspace w(Numbered(kRecords));
    w.p.dir.Write("SMITH.srt", SortedFile(order));
    w.oneProcessor = !threads;
    w.Order("Q", 'Y').Fields("OC");
    EXPECT_EQ(w.Run(), 0) << threads;
    EXPECT_TRUE(w.Output() == expected) << threads;
  }
}

TEST(FormletterWalk, UpFromBulkBackToSortedGivesAPlainRun) {
  std::vector<MailRecord> records = Numbered(4);
  // If the sorted and bulk answers survived the way back, the run would follow 4, 3, 2, 1 and stop
  // at this record, writing just 4 and 3.
  records[1].status = 'n';
  Workspace w(records);
  w.p.dir.Write("SMITH.srt", SortedFile({4, 3, 2, 1}));
  // Sorted Y, reverse N, bulk Y then Up, Up again to the sorted question, N.
  w.keys().Type("\r").Type("Y\r").Type("\r").Type("Y").Press(kUp).Press(kUp);
  w.keys().Type("N\r").Type("\r");
  w.Fields("O");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.Output(), NumberLines({1, 2, 3, 4}));
}

// The walk's work shared out among threads writes the same bytes and ends at the same
// position as the walk that does it all itself (on one processor), over
// lists of several chunks of positions: every order, steps, limits, filters, user fields,
// both output forms and Esc part-way.
TEST(FormletterWalk, ThreadsWriteWhatTheWalkAloneWrites) {
  std::array<UserFieldDef, 10> userFields{};
  userFields[0] = UserFieldDef{.fieldType = 'C', .fieldName = "Code", .fieldLength = 6};
  userFields[1] = UserFieldDef{.fieldType = 'N', .fieldName = "Paid", .fieldLength = 4};
  constexpr int kRecords = 3000;
  std::vector<MailRecord> records;
  std::vector<std::vector<std::uint8_t>> userRecords;
  std::vector<double> order;
  for (int i = 1; i <= kRecords; ++i) {
    MailRecord r = Person(i % 13 == 0 ? 'D' : ' ', i % 7 == 0 ? "Dr. Ann B." : "Pat",
                          "N" + std::to_string(i), i % 3 == 0 ? "WI" : "IL");
    r.date = Number(51124 + i % 28);
    r.numeric = Number(i * 0.25);
    if (i % 4 != 0) {
      userRecords.push_back({});
      std::string code = "C" + std::to_string(i % 1000);
      code.resize(6, ' ');
      userRecords.back().assign(code.begin(), code.end());
      const MbfSingle paid = Number(i % 100);
      userRecords.back().insert(userRecords.back().end(), paid.bytes.begin(), paid.bytes.end());
      r.userFieldsRecNo = Number(static_cast<double>(userRecords.size()));
    }
    records.push_back(r);
    order.push_back((i * 1237) % kRecords + 1);  // every record once, all over the list
  }
  struct Case {
    const char* name;
    char type;
    char sorted;
    char reverse;
    char bulk;
    int step;
    std::int64_t start;
    std::int64_t limit;
    const char* state;
    int escAfterPolls;  // 0: no Esc
  };
  const Case cases[] = {
      {"record order", 'Q', 'N', 'N', 'N', 1, 1, kDefaultRecordLimit, "", 0},
      {"reverse order", 'Q', 'N', 'Y', 'N', 1, 1, kDefaultRecordLimit, "", 0},
      {"sorted order", 'Q', 'Y', 'N', 'N', 1, 1, kDefaultRecordLimit, "", 0},
      {"sorted backwards", 'W', 'Y', 'Y', 'N', 1, 1, kDefaultRecordLimit, "", 0},
      {"bulk forward ends at the first deleted", 'Q', 'Y', 'N', 'Y', 1, 1, kDefaultRecordLimit, "",
       0},
      {"bulk backward", 'Q', 'Y', 'Y', 'Y', 3, 2999, kDefaultRecordLimit, "", 0},
      {"steps of 5 from 7", 'W', 'N', 'N', 'N', 5, 7, kDefaultRecordLimit, "", 0},
      {"steps of 40 backwards", 'Q', 'N', 'Y', 'N', 40, 2990, kDefaultRecordLimit, "", 0},
      {"a limit inside the third chunk", 'Q', 'N', 'N', 'N', 1, 1, 1100, "", 0},
      {"filtered on the state", 'Q', 'N', 'N', 'N', 1, 1, kDefaultRecordLimit, "WI", 0},
      {"Esc part-way", 'Q', 'N', 'N', 'N', 1, 1, kDefaultRecordLimit, "", 1700},
  };
  for (const Case& c : cases) {
    std::string outputs[2];
    std::string restartRows[2];
    for (const bool threads : {false, true}) {
      Workspace w(records, userFields);
      std::string um;
      for (const auto& u : userRecords) um.append(u.begin(), u.end());
      w.p.dir.Write("SMITH.um", um);
      w.p.dir.Write("SMITH.srt", SortedFile(order));
      w.oneProcessor = !threads;
      w.criteria.samplingStep = c.step;
      w.criteria.startRecord = c.start;
      w.criteria.recordLimit = c.limit;
      w.criteria.stateList[0] = c.state;
      w.Order(std::string(1, c.type), c.sorted, c.reverse, c.bulk).Fields("ABCKLOP01");
      w.keys().Type("2").Type("Friend");
      if (c.escAfterPolls > 0) {
        // The polls of the first positions find nothing, a later one Esc.
        w.keys().Then([&] { w.p.console.HoldKeysForPolls(c.escAfterPolls); });
        w.keys().Type("\r").Press(kEsc);
      } else {
        w.keys().Type("\r");
      }
      EXPECT_EQ(w.Run(), 0) << c.name;
      outputs[threads] = w.Output();
      restartRows[threads] = w.ScreenRow(7);
    }
    EXPECT_FALSE(outputs[0].empty()) << c.name;
    EXPECT_TRUE(outputs[0] == outputs[1]) << c.name;
    EXPECT_EQ(restartRows[0], restartRows[1]) << c.name;
  }
}

TEST(FormletterWalk, AnUnsortedListStopsBeforeAnyOutput) {
  struct Case {
    const char* name;
    bool sortedFile;
  } cases[] = {{"99 entries for 100 records", true}, {"no sorted file", false}};
  for (const Case& c : cases) {
    Workspace w(Numbered(100));
    // Just the number of entries counts here: 99 against 100 records is refused before their
    // values are looked at. In the other case start-up creates an empty file, which gives 0
    // against 100.
    if (c.sortedFile) w.p.dir.Write("SMITH.srt", SortedFile(std::vector<double>(99, 1)));
    w.Order("Q", 'Y', 'N', 'N').Fields("O");
    EXPECT_EQ(w.Run(), 0) << c.name;
    EXPECT_EQ(w.p.handedOverTo(), "mainmenu") << c.name;
    // Nine blanks, because the message is printed from column 10.
    EXPECT_EQ(w.ScreenRow(5),
              "         A check has been made and the file was determined to be unsorted.")
        << c.name;
    EXPECT_FALSE(w.p.dir.Exists(kOut)) << c.name;
    // "O" and Enter, "OUT.TXT" and Enter, "O" and Enter are 2 + 8 + 2 = 12 keys. All of them left
    // over shows that the check comes between the two option screens.
    EXPECT_EQ(w.keys().KeysLeft(), 12u) << c.name << ": the keys of screen 2 are left";
  }
}

// The position in the array is the digit typed on screen 2: 0 selects Spouse and 1 selects
// Birthday.
std::array<UserFieldDef, 10> TwoUserFields() {
  std::array<UserFieldDef, 10> fields{};
  fields[0] = UserFieldDef{'C', "Spouse", 10};
  fields[1] = UserFieldDef{'D', "Birthday", 4};
  return fields;
}

TEST(FormletterOptions, FieldLettersKeepOnlyValidLettersAndDigits) {
  std::vector<MailRecord> records = Numbered(1);
  records[0].company = "Acme";
  // Dates are whole numbers of the form YYMMDD, so 871124 prints as 11/24/87 in format 1.
  records[0].date = MbfSingle::FromWhole(871124);
  Workspace w(records, TwoUserFields());
  w.Order("Q");
  // Only blanks and invalid characters: the error tone and the field again.
  w.keys().Type("  -9z\r").Then([&] { EXPECT_EQ(w.p.console.bells(), 1); });
  // Digits 0 and 1 are the two user fields; 9 is none, the blanks and the hyphen drop.
  w.keys().Type("a c-k 9\r").Type(std::string(kOut) + "\r").Type("\r");
  std::vector<std::string> dateScreen;
  // The cleaned letters are A, C and K, and K makes the date screen appear. Its digit is taken
  // without Enter.
  w.keys().Then([&] { dateScreen = w.p.frame(); }).Type("1");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.Output(), "\"Acme\",\"N1\",\"11/24/87\"\r\n");
  ASSERT_FALSE(dateScreen.empty());
  EXPECT_EQ(test_support::CellsText(dateScreen, 5, 20, 18), "Date Print Format:");
}

// Esc does not leave this screen, unlike the other option screens: "x", Esc and F10 each give a
// tone, which makes the three bells, and the digit 5 ends it.
TEST(FormletterOptions, TheDateFormatScreenTakesOnlyDigits) {
  std::vector<MailRecord> records = Numbered(1);
  records[0].date = MbfSingle::FromWhole(871124);
  Workspace w(records);
  w.Order("Q").Fields("k");
  std::vector<std::string> screen;
  w.keys().Then([&] { screen = w.p.frame(); }).Type("x").Press(kEsc).Press(kF10).Type("5");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.console.bells(), 3);
  EXPECT_EQ(w.Output(), "\"Nov 24, 1987\"\r\n");
  std::vector<std::pair<int, std::string>> rows = {
      {3, RowWith({{16, "╔" + Repeat("═", 43) + "╗"}})},
      {4, RowWith({{16, "║"}, {60, "║"}})},
      {5, RowWith({{16, "║"}, {20, "Date Print Format:"}, {60, "║"}})},
      {17, RowWith({{16, "║"}, {60, "║"}})},
      {19, RowWith({{16, "║"}, {20, "Enter Option..."}, {60, "║"}})},
      {21, RowWith({{16, "╚" + Repeat("═", 43) + "╝"}})},
  };
  const char* lines[] = {"1) MM/DD/YY: 11/24/87", "2) Tuesday Nov 24, 1987",
                         "3) Tues Nov 24, 1987",  "4) Tues November 24, 1987",
                         "5) Nov 24, 1987",       "6) November 1987",
                         "7) November 24, 1987",  "8) MMDD: 1124 ",
                         "9) MMYY: 1187",         "0) YYYY: 1987"};
  for (int i = 0; i < 10; ++i) {
    // The ten choices take rows 7 to 16, with 0 listed last. Row 17 is checked separately as the
    // blank row below them.
    rows.emplace_back(7 + i, RowWith({{16, "║"}, {20, lines[i]}, {60, "║"}}));
  }
  ExpectRows(screen, rows, "date format");
}

TEST(FormletterOptions, DateFormatComesBeforeTheGenericSalutation) {
  // The first record has no name and so gets the typed salutation. In the second the asterisk
  // separates the suffix: "Jones*PHD" gives last name Jones and suffix PHD, and the title and last
  // name make "DR Jones".
  std::vector<MailRecord> records = {Person(' ', "", ""), Person(' ', "DR Mary", "Jones*PHD")};
  records[1].date = MbfSingle::FromWhole(100101);
  Workspace w(records);
  // P is typed before K, yet the date screen must come first: the order of the screens is fixed in
  // the program, while the order of the letters decides the order of the output.
  w.Order("Q").Fields("pk");
  std::vector<std::string> first;
  std::vector<std::string> second;
  w.keys().Then([&] { first = w.p.frame(); }).Type("2");
  w.keys().Then([&] { second = w.p.frame(); }).Type("Dear \"Friend\"\r");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(test_support::CellsText(first, 5, 20, 18), "Date Print Format:");
  EXPECT_EQ(test_support::CellsText(second, 7, 10, 50),
            "For records with not person's name, please enter a");
  // The length counts screen cells: 18 for the words, one for the arrow and one for the blank,
  // although the arrow takes three bytes.
  EXPECT_EQ(test_support::CellsText(second, 8, 10, 20), "generic salutation► ");
  // The salutation is written as typed, its double quotes too.
  EXPECT_EQ(w.Output(),
            "\"\",\"\",\"\",\"\",\"\",\"Dear \"Friend\"\",\"\"\r\n"
            "\"DR\",\"Mary\",\"\",\"Jones\",\"PHD\",\"DR Jones\",\"Friday Jan 01, 2010\"\r\n");
}

// A small list with every kind of value, in both forms: the bytes of the output file.
TEST(FormletterOutput, WritesTheFileByteForByteInBothForms) {
  // Field lengths 10 + 4 + 4 give user records of 18 bytes, the layout of `user1` and `user2`
  // below.
  std::array<UserFieldDef, 10> fields{};
  fields[0] = UserFieldDef{'C', "Spouse", 10};
  fields[1] = UserFieldDef{'D', "Birthday", 4};
  fields[2] = UserFieldDef{'N', "Donation", 4};
  MailRecord one = Person(' ', "Mr. John Q.", "Smith");
  one.company = "Acme \"Tools\" Inc";
  one.zip = "627011234";
  one.date = MbfSingle::FromWhole(871124);
  one.numeric = Number(12.5);
  // Links to the second user record while the last person links to the first, so reading the .um
  // in list order would swap their values.
  one.userFieldsRecNo = MbfSingle::FromWhole(2);
  MailRecord deleted = Person('D', "Gone", "Away");
  // Without a user-field link its three user slots come out empty, and without a name both slot B
  // and the salutation take the generic text.
  MailRecord blank = Person(' ', "", "");
  blank.zip = "62701";
  MailRecord four = Person(' ', "Mary Ann", "Lee");
  four.zip = "A1B 2C3";
  // 51124 is 051124 without its leading zero and is printed as Nov 24, 2005.
  four.date = MbfSingle::FromWhole(51124);
  four.numeric = Number(-4);
  four.userFieldsRecNo = MbfSingle::FromWhole(1);
  const std::string user1 =
      "Bob       " + Bytes(MbfSingle::FromWhole(871124).bytes) + Bytes(Number(7.5).bytes);
  const std::string user2 =
      "Jane \"J\"  " + Bytes(MbfSingle::FromWhole(850101).bytes) + Bytes(Number(12.25).bytes);

  // Ten letters give 15 values, because P expands to six. Double quotes in the data come out as
  // single quotes in both forms. The deleted second record still uses up its number, so slot O
  // reads 1, 3, 4.
  const std::vector<std::vector<std::string>> values = {
      {"Acme 'Tools' Inc", "Mr. John Q.", "62701-1234", "Nov 24, 1987", "12.50", "1", "Jane 'J'",
       "Jan 01, 1985", " 12.25", "Mr.", "John", "Q", "Smith", "", "Mr. Smith"},
      {"", "Dear Friend", "62701", "", "0.00", "3", "", "", "", "", "", "", "", "", "Dear Friend"},
      {"", "Mary Ann", "A1B 2C3", "Nov 24, 2005", "-4.00", "4", "Bob", "Nov 24, 1987", "7.50", "",
       "Mary Ann", "", "Lee", "", "Mary Ann Lee"},
  };
  std::string delimited;
  std::string wordPerfect;
  for (const auto& record : values) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      // The comma stands between values, so the first one gets none.
      delimited += (i ? ",\"" : "\"") + record[i] + "\"";
      // Here the mark follows every value, the last one included; the record then ends with 0x05
      // and CR LF.
      wordPerfect += record[i] + "\x12";
    }
    delimited += "\r\n";
    wordPerfect += "\x05\r\n";
  }

  struct Case {
    const char* type;
    const char* mode;
    const char* before;  // nullptr: no output file yet
    std::string expected;
  } cases[] = {
      {"q", "o", nullptr, delimited},
      {"Q", "O", "an older and much longer merge file that is replaced\r\n", delimited},
      {"w", "a", nullptr, wordPerfect},
      {"W", "A", "OLD\x12\x05\r\n", "OLD\x12\x05\r\n" + wordPerfect},
      {"Q", "a", "\"OLD\"\r\n", "\"OLD\"\r\n" + delimited},
  };
  for (const Case& c : cases) {
    Workspace w({one, deleted, blank, four}, fields);
    w.p.dir.Write("SMITH.um", user1 + user2);
    if (c.before) w.p.dir.Write("merge.txt", c.before);
    w.Order(c.type).Fields("abhklo012p", "MERGE.TXT", c.mode);
    w.keys().Type("5").Type("Dear Friend\r");
    EXPECT_EQ(w.Run(), 0) << c.type << c.mode;
    // The name typed in upper case finds the file that exists in lower case.
    if (c.before) {
      // The upper-case name must not turn up as a second file next to the existing lower-case one.
      EXPECT_FALSE(w.p.dir.Exists("MERGE.TXT")) << c.type << c.mode;
    }
    const std::string name = c.before ? "merge.txt" : "MERGE.TXT";
    EXPECT_EQ(w.Output(name), c.expected) << c.type << c.mode;
  }
}

TEST(FormletterOutput, AFileThatCannotBeOpenedEndsTheRunWithItsMessage) {
  struct Case {
    const char* name;
    // The text as typed on screen 2. Several cases vary the letter case, go through another folder
    // or use a link, so a plain comparison of names would not be enough to refuse them.
    std::string typed;
  } cases[] = {
      {"empty name", ""},
      {"missing folder", "nowhere/out.txt"},
      {"a folder", "letters"},
      {"the list's own data file, held by this program", "smith.m"},
      {"held by another program", "held.txt"},
      {"the set-up file", "SETUP.MAI"},
      {"the table of lists", "./mfnames.mai"},
      {"the current-list file", "letters/../current.mai"},
      {"the city dictionary", "city.mai"},
      {"another list's user fields", "other/jones.UM"},
      {"this list's sorted order, not made yet", "Smith.srt"},
      {"another list's file through a link", "link.txt"},
  };
  for (const Case& c : cases) {
    Workspace w(Numbered(2));
    std::filesystem::create_directory(w.p.dir.path() / "letters");
    w.p.dir.Write("held.txt", "kept");
    // A second list in a folder of its own, and the shared files with something in them.
    FileTableEntry jones;
    jones.name = "JONES";
    jones.path = "OTHER\\";
    // Adds an entry to the table of lists, which is what makes the JONES files belong to a list
    // and not count as ordinary files.
    w.p.dir.Write("mfnames.mai", w.p.dir.Read("mfnames.mai") + Bytes(jones.Encode()));
    std::filesystem::create_directory(w.p.dir.path() / "OTHER");
    w.p.dir.Write("OTHER/JONES.um", "user fields");
    // The target is relative to the folder that holds the link, hence no workspace path in front
    // of it.
    std::filesystem::create_symlink("OTHER/JONES.um", w.p.dir.path() / "link.txt");
    w.p.dir.Write("city.mai", "dictionary");
    w.p.dir.Write("setup.mai", std::string(348, 'S'));
    const std::vector<std::string> kept = {"SMITH.m",  "mfnames.mai", "current.mai",
                                           "city.mai", "setup.mai",   "OTHER/JONES.um"};
    // Taken after the set-up is complete and before the run, so a difference later can come only
    // from the program.
    std::vector<std::string> before;
    for (const std::string& file : kept) before.push_back(w.p.dir.Read(file));
    // Keeps held.txt open through the test's own file layer while the program tries to open it.
    std::optional<TextWriter> holder(w.p.files.AppendText("held.txt"));
    w.Order("Q").Fields("O", c.typed);
    EXPECT_EQ(w.Run(), 0) << c.name;
    EXPECT_EQ(w.p.handedOverTo(), "mainmenu") << c.name;
    EXPECT_EQ(w.ScreenRow(5), "         <<< Error opening output file >>>") << c.name;
    EXPECT_EQ(w.ScreenRow(17), "") << c.name << ": not the file-in-use dialogue";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(w.p.dir.Read(kept[i]), before[i]) << c.name << ": " << kept[i];
    }
    // Start-up makes SMITH.srt; the refused name must not leave a second file in the spelling that
    // was typed.
    EXPECT_FALSE(w.p.dir.Exists("Smith.srt")) << c.name;
    // Closes the holder first, so the content is read with the file no longer in use.
    holder.reset();
    EXPECT_EQ(w.p.dir.Read("held.txt"), "kept") << c.name;
  }
}

TEST(FormletterOutput, EscDuringTheWalkKeepsWhatWasWritten) {
  Workspace w(Numbered(5));
  w.Order("Q");
  // Polls at positions 1 and 2 find nothing, at 3 a key that is ignored, at 4 Esc.
  w.keys().Type("O\r").Type(std::string(kOut) + "\r");
  // The hold is queued ahead of the Enter that closes screen 2, so it covers the first two polls
  // of the walk and not a question on the screen.
  w.keys().Then([&] { w.p.console.HoldKeysForPolls(2); }).Type("\r").Type("x").Press(kEsc);
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.handedOverTo(), "mainmenu");
  // Esc is seen at position 4 before that record is written, so the file and the restart line both
  // end at 3.
  EXPECT_EQ(w.Output(), NumberLines({1, 2, 3}));
  const std::string restart = RowWith({{5, "║"}, {10, "Restart Record # is         3"}, {75, "║"}});
  EXPECT_EQ(w.ScreenRow(7), restart);
  EXPECT_EQ(w.p.Row(7), restart);  // what the user saw last
}

// Whatever ends the walk part-way, inside a chunk of positions, every record the restart
// line passed is in the file, and no other: Esc, Ctrl-C (which ends the program at once,
// as it did after the last record it had shown) and the record limit; with threads and
// without, in record and sorted order. (A failed read: AFailedReadKeepsTheRecordsBeforeIt.)
TEST(FormletterOutput, EveryRecordTheRestartLinePassedIsInTheFile) {
  constexpr int kRecords = 3000;
  std::vector<double> order;
  for (int i = 1; i <= kRecords; ++i) order.push_back(i);
  enum class End { kEsc, kCtrlC, kLimit };
  struct Case {
    const char* name;
    End end;
    int status;
  };
  const Case cases[] = {
      {"Esc", End::kEsc, 0},
      {"Ctrl-C", End::kCtrlC, 130},
      {"the limit", End::kLimit, 0},
  };
  for (const Case& c : cases) {
    for (const char sorted : {'N', 'Y'}) {
      for (const bool threads : {false, true}) {
        const std::string name = std::string(c.name) + (sorted == 'Y' ? ", sorted" : "") +
                                 (threads ? ", threads" : ", one processor");
        Workspace w(Numbered(kRecords));
        w.p.dir.Write("SMITH.srt", SortedFile(order));
        w.oneProcessor = !threads;
        // About position 1700, inside a chunk of positions (not at its end), the walk ends.
        if (c.end == End::kLimit) w.criteria.recordLimit = 1699;
        w.Order("Q", sorted).Fields("O");
        if (c.end == End::kLimit) {
          w.keys().Type("\r");
        } else {
          w.keys().Then([&] { w.p.console.HoldKeysForPolls(1700); }).Type("\r");
          if (c.end == End::kEsc) {
            w.keys().Press(kEsc);
          } else {
            w.keys().PressCtrlC();
          }
        }
        EXPECT_EQ(w.Run(), c.status) << name;
        // The restart line's last position, and the records 1 to it in the file.
        const std::string row = w.p.Row(7);
        std::string number;
        for (const char ch : row.substr(std::min<std::size_t>(row.size(), 30))) {
          if (ch >= '0' && ch <= '9') number += ch;
        }
        ASSERT_FALSE(number.empty()) << name << ": " << row;
        const int shown = std::stoi(number);
        EXPECT_GT(shown, 1600) << name;
        EXPECT_LT(shown, 1800) << name;
        std::vector<int> expected;
        for (int i = 1; i <= shown; ++i) expected.push_back(i);
        EXPECT_TRUE(w.Output() == NumberLines(expected))
            << name << ": the line shows " << shown << ", the file has " << w.Output().size()
            << " bytes";
      }
    }
  }
}

TEST(FormletterOutput, TheWalkScreenIsInTheSetUpColoursWithTheCursorHidden) {
  Workspace w(Numbered(3));
  SetupRecord setup;
  setup.foreground = 14;
  setup.background = 1;
  setup.border = 1;
  setup.messageSeconds = 2;
  // Must be on disk before `Run()`, since the colours are taken from it when the program starts.
  w.p.dir.Write("setup.mai", Bytes(setup.Encode()));
  w.Order("Q").Fields("O");
  EXPECT_EQ(w.Run(), 0);
  ASSERT_TRUE(w.lastBuffer);
  const ScreenBuffer& screen = *w.lastBuffer;
  EXPECT_FALSE(screen.cursorVisible());
  // Start of the label, start of the number field and its last digit (30 + 9 - 1 = 38). The
  // attribute is the background times 16 plus the foreground: 1 * 16 + 14 = 0x1E.
  for (int col : {10, 30, 38}) {
    EXPECT_EQ(screen.At(7, col).attr, 0x1E) << "column " << col;  // yellow on blue
  }
  EXPECT_EQ(screen.At(7, 38).ch, '3');
  EXPECT_EQ(screen.At(3, 5).attr, 0x1E);  // the box in screenAttribute
}

// A disk that fills up, in the first write or in a later chunk's (the workers write the
// chunks they made): the run is a failure, the file keeps whole records only, and with
// threads it holds what it holds without them, the restart line at the same position.
TEST(FormletterOutput, AFullDiskIsAFailureNotASuccess) {
  struct Case {
    int records;
    std::int64_t writeLimit;
  };
  for (const Case c : {Case{50, 100}, Case{9000, 150'000}}) {
    std::string outputs[2];
    std::string restartRows[2];
    for (const bool threads : {false, true}) {
      const std::string name =
          std::to_string(c.records) + " records" + (threads ? ", threads" : ", one processor");
      Workspace w(Numbered(c.records));
      w.oneProcessor = !threads;
      FaultPlan fullDisk;
      fullDisk.pathContains = kOut;
      fullDisk.writeLimit = c.writeLimit;
      w.p.files.SetFaultPlan(&fullDisk);
      w.Order("Q").Fields("OCD");
      EXPECT_EQ(w.Run(), 1) << name;
      EXPECT_EQ(w.p.handedOverTo(), "") << name;
      // Nothing of a cut record stays in the file.
      outputs[threads] = w.Output();
      const std::string& text = outputs[threads];
      EXPECT_TRUE(text.empty() || text.back() == '\n') << name;
      EXPECT_LE(static_cast<std::int64_t>(text.size()), c.writeLimit) << name;
      restartRows[threads] = w.ScreenRow(7);
    }
    EXPECT_TRUE(outputs[0] == outputs[1]) << c.records;
    EXPECT_EQ(restartRows[0], restartRows[1]) << c.records;
  }
}

// Another program (not of the suite: the walk's lock keeps those out) cuts the list while
// the walk goes through it in sorted order, past its first batch of positions: the walk
// passes over the records cut as records the list lacks, and ends as it should.
TEST(FormletterOutput, AListCutUnderASortedWalkLosesOnlyTheRecordsCut) {
  constexpr int kRecords = 25000;  // more positions than one batch
  constexpr int kKept = 22000;     // the cut goes through the second batch
  std::vector<double> order;
  for (int i = 1; i <= kRecords; ++i) order.push_back(i);
  Workspace w(Numbered(kRecords));
  w.p.dir.Write("SMITH.srt", SortedFile(order));
  w.Order("Q", 'Y').Fields("O");
  const std::string list = w.p.dir.File("SMITH.m");
  w.keys().Then([&] { w.p.console.HoldKeysForPolls(1000); }).Type("\r").Then([&] {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(truncate(list.c_str(), off_t{kKept} * MailRecord::kSize) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  });
  EXPECT_EQ(w.Run(), 0);
  EXPECT_TRUE(w.keys().ScriptEmpty());  // the cut came while the walk ran
  std::vector<int> expected;
  for (int i = 1; i <= kKept; ++i) expected.push_back(i);
  EXPECT_TRUE(w.Output() == NumberLines(expected)) << w.Output().size() << " bytes";
}

// A read of the list that fails part-way ends the run as a failure; the merge file keeps
// every record before the position that failed, whole, and nothing after it.
TEST(FormletterOutput, AFailedReadKeepsTheRecordsBeforeIt) {
  struct Case {
    const char* name;
    char sorted;
    // Written as records times 240, the bytes that a record takes in the .m file: 10 * 240 lets at
    // most ten records be read.
    std::int64_t readLimit;  // bytes of SMITH.m read before reads fail
  };
  const Case cases[] = {
      {"at the first read", 'N', 10 * 240},
      {"in the third chunk", 'N', 1200 * 240},
      {"a record of the sorted order", 'Y', 1500 * 240},
  };
  constexpr int kRecords = 2000;
  std::vector<double> order;
  // The sorted order equals the record order, so the same expected lines serve all three cases.
  for (int i = 1; i <= kRecords; ++i) order.push_back(i);
  for (const Case& c : cases) {
    Workspace w(Numbered(kRecords));
    w.p.dir.Write("SMITH.srt", SortedFile(order));
    FaultPlan failing;
    failing.pathContains = "SMITH.m";
    failing.readLimit = c.readLimit;
    failing.readError = EIO;
    w.p.files.SetFaultPlan(&failing);
    w.Order("Q", c.sorted).Fields("O");
    EXPECT_EQ(w.Run(), 1) << c.name;
    const std::string text = w.Output();
    // Records 1, 2, ... up to some record before the limit, each whole.
    std::vector<int> expected;
    // Adds whole lines until they are at least as long as the output. If the file ended inside a
    // record, the expected text would be longer and the comparison below would fail.
    while (NumberLines(expected).size() < text.size()) {
      expected.push_back(static_cast<int>(expected.size()) + 1);
    }
    EXPECT_EQ(text, NumberLines(expected)) << c.name;
    // No more records may be in the file than could have been read before the limit.
    EXPECT_LE(static_cast<std::int64_t>(expected.size()) * 240, c.readLimit) << c.name;
  }
}

TEST(FormletterScreens, OrderAndFieldScreensAndTheirKeys) {
  Workspace w(Numbered(3), TwoUserFields());
  std::vector<std::string> order;
  std::vector<std::string> fields;
  // Up in the output type field: the error tone. Then Q, N, N.
  w.keys().Then([&] { order = w.p.frame(); }).Press(kUp).Type("x\r").Type("q\r");
  // Two bare Enters take the default N for sorted and reverse, so the bulk question is not asked
  // and row 11 of the captured screen stays empty.
  w.keys().Type("\r").Type("\r");
  // Up in the letters field beeps; Up from append/overwrite goes back to the file name.
  w.keys().Then([&] { fields = w.p.frame(); }).Press(kUp).Type("c\r").Type("first.txt\r");
  // Up leaves the append question with "A" typed but not entered. F1 comes before the new name,
  // and the output file must then be second.txt with nothing left of the first name.
  w.keys().Type("A").Press(kUp).Press(kF1).Type("second.txt\r").Type("Z\r").Type("o\r");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.console.bells(), 4);  // two tones on screen 1, the beep, the tone for Z
  // The output is opened after the screens are finished, so a name that was replaced leaves no
  // file behind.
  EXPECT_FALSE(w.p.dir.Exists("first.txt"));
  EXPECT_EQ(w.Output("second.txt"), "\"N1\"\r\n\"N2\"\r\n\"N3\"\r\n");

  ExpectRows(
      order,
      {
          {3, RowWith({{5, "╔" + Repeat("═", 72) + "╗"}})},
          {5, RowWith({{5, "║"},
                       {10, "Output file type: Quote/Comma delimited or WordPerfect (Q/W)► Q"},
                       {78, "║"}})},
          {7, RowWith(
                  {{5, "║"}, {10, "Do you want to output in sorted order ? (Y/N)► ▬"}, {78, "║"}})},
          {9, RowWith(
                  {{5, "║"}, {10, "Do you want to print in reverse order ? (Y/N)► ▬"}, {78, "║"}})},
          {11, RowWith({{5, "║"}, {78, "║"}})},
          {13, RowWith({{5, "╚" + Repeat("═", 72) + "╝"}})},
      },
      "screen 1");
  ExpectRows(
      fields,
      {
          {3, RowWith({{3, "╔" + Repeat("═", 75) + "╗"}})},
          {5, RowWith({{3, "║"},
                       {10, "A) Company."},
                       {30, "I) Select Codes."},
                       {57, " 0 ) Spouse."},
                       {79, "║"}})},
          {6, RowWith({{3, "║"},
                       {10, "B) First Name."},
                       {30, "J) Phone Number."},
                       {57, " 1 ) Birthday."},
                       {79, "║"}})},
          {7, RowWith({{3, "║"}, {10, "C) Last Name."}, {30, "K) Date."}, {79, "║"}})},
          {12,
           RowWith({{3, "║"}, {10, "H) Zip Code."}, {30, "P) Parsed Person's Name."}, {79, "║"}})},
          {13, RowWith({{3, "║"}, {30, "(Title,1st,mi,last,sfx,sal)"}, {79, "║"}})},
          // The frame drawn after the divider runs over its ends.
          {14, RowWith({{3, "║" + Repeat("─", 75) + "║"}})},
          {15,
           RowWith({{3, "║"},
                    {5, "Enter the letters corresponding to the fields above for the fields you"},
                    {79, "║"}})},
          {16, RowWith({{3, "║"},
                        {5, "want to include in the output file► " + Repeat("▬", 25)},
                        {79, "║"}})},
          {18, RowWith({{3, "║"},
                        {5, "Output file name (path may be included)► " + Repeat("▬", 30)},
                        {79, "║"}})},
          {20, RowWith({{3, "║"},
                        {5, "If output file exists, do you want to Append or Overwrite ? (A/O)►"},
                        {79, "║"}})},
          {22, RowWith({{3, "║"}, {20, "Press Esc to exit."}, {79, "║"}})},
          {24, RowWith({{3, "╚" + Repeat("═", 75) + "╝"}})},
      },
      "screen 2");
}

TEST(FormletterScreens, EscInAnOptionFieldLeavesForTheMainMenu) {
  // The date-format screen is absent here because Esc only sounds a tone there. The bulk case
  // first answers Y to the sorted question, without which its field does not appear.
  struct Case {
    const char* name;
    std::function<void(Workspace&)> keys;
  } cases[] = {
      {"output type", [](Workspace& w) { w.keys().Press(kEsc); }},
      {"bulk question", [](Workspace& w) { w.keys().Type("\rY\r\r").Press(kEsc); }},
      {"file name", [](Workspace& w) { w.Order("Q").keys().Type("A\r").Press(kEsc); }},
      {"salutation", [](Workspace& w) { w.Order("Q").Fields("P").keys().Press(kEsc); }},
  };
  for (const Case& c : cases) {
    Workspace w(Numbered(2));
    w.p.dir.Write("SMITH.srt", SortedFile({1, 2}));
    c.keys(w);
    EXPECT_EQ(w.Run(), 0) << c.name;
    EXPECT_EQ(w.p.handedOverTo(), "mainmenu") << c.name;
    // Leaving from an option screen comes before the output is opened, so not even an empty file
    // may exist.
    EXPECT_FALSE(w.p.dir.Exists(kOut)) << c.name;
  }
}

}  // namespace
}  // namespace brightpost::formletter
