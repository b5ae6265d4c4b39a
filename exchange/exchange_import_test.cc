// The two imports, diskin and encin, run whole through the headless platform, and the
// round trip through both pairs of programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files/rollback_journal.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "exchange/exchange_line.h"
#include "exchange/exchange_test_support.h"

namespace brightpost::exchange {
namespace {

using brightpost::test_support::CellsText;
using test_support::Addressee;
using test_support::FrameLog;
using test_support::HeadlessPlatform;
using test_support::MakeList;
using test_support::PressThenHold;
using test_support::Program;
using test_support::ReadList;
using test_support::RunExchange;
using test_support::Screen;

// The caption is taken from HeaderLine itself, because the reader compares a file's first line
// with that same text, less its CR LF, and refuses the file when they differ.
std::string Caption() {
  const ExchangeLine line = HeaderLine();
  return std::string(line.data(), line.size());
}

// The line of a record as a coder returns it: ZIP, carrier route and slush code filled in.
std::string Coded(const MailRecord& record, std::string_view zip, std::string_view route,
                  std::string_view slush) {
  // The line starts as the export would write it, so the frame of quotes, commas and CR LF is
  // already in place and only the coder's values are overwritten.
  const ExchangeLine written = DataLine(record);
  std::string line(written.data(), written.size());
  // A value starts one byte into the line, and the next one its width plus three further on
  // (closing quote, comma, opening quote): 1, 34, 67, 100, 119, then 124 for the ZIP, 136 for the
  // route and 143 for the slush code. Each replacement is padded to its full width so that the
  // line stays 148 bytes long. A text longer than its width is not allowed, since the unsigned
  // subtraction would wrap.
  line.replace(124, 9, std::string(zip) + std::string(9 - zip.size(), ' '));
  line.replace(136, 4, std::string(route) + std::string(4 - route.size(), ' '));
  line.replace(143, 2, std::string(slush) + std::string(2 - slush.size(), ' '));
  return line;
}

std::vector<MailRecord> Numbered(int count) {
  std::vector<MailRecord> records;
  // Numbers start at 1, and each fifth record gets the deleted mark, so a list of five or more
  // also shows how the imports treat deleted records.
  for (int n = 1; n <= count; ++n) records.push_back(Addressee(n, n % 5 == 0));
  return records;
}

std::string ZipOf(int n) {
  // The result has nine digits for any n from 0 up, because 1000 + n % 9000 stays within 1000 to
  // 9999. For n = 12 it is 6270, 2 and 1012, which gives 627021012. The values repeat after 9000
  // records.
  return "6270" + std::to_string(n % 10) + std::to_string(1000 + n % 9000);
}
// Two to four characters, so it fits the four-byte field, but callers that write it into a line
// must pad it: 7 gives R7, and 1000 gives R0.
std::string RouteOf(int n) { return "R" + std::to_string(n % 1000); }

// The coded file of `records`: caption, then lines for records[from .. from+count).
std::string CodedFile(const std::vector<MailRecord>& records, std::size_t from, std::size_t count,
                      std::string_view slush = "") {
  std::string text = Caption();
  for (std::size_t i = from; i < from + count; ++i) {
    // Codes follow the record's place in the whole list, not in this file. With from = 3 the first
    // line gets the codes of record 4, so several files can carry consecutive parts of one list.
    const int n = static_cast<int>(i) + 1;
    text += Coded(records[i], ZipOf(n), RouteOf(n), slush);
  }
  return text;
}

// What the coder's line makes of record n (1-based): only the coded fields change.
MailRecord CodedRecord(MailRecord record, int n) {
  // The record came in by value, so the caller's original stays available for comparison.
  record.zip = ZipOf(n);
  record.carrierRoute = RouteOf(n);
  return record;
}

// encin with the slush option `option`, then the delete prompt answered by `deleteKeys`.
void Encin(HeadlessPlatform& p, std::string_view option, std::vector<Key> deleteKeys = {kEnter}) {
  // The whole key script is queued before RunExchange starts the program, so its order must match
  // the order of the prompts exactly.
  p.console.Press(kEnter).Type(option).Press(kEnter);
  // All keys but the last are pressed here. The last one brings up the completion box and goes
  // through PressThenHold, and the q that follows answers that box. The vector must not be empty,
  // because back() is read from it.
  for (std::size_t i = 0; i + 1 < deleteKeys.size(); ++i) p.console.Press(deleteKeys[i]);
  PressThenHold(p, deleteKeys.back());
  p.console.Type("q");
  RunExchange(p, Program::kEncin);
}

TEST(Encin, StoresTheCodedFieldsAndTheSlushCodeAsTheOptionSays) {
  struct Case {
    const char* option;
    const char* slush;
    // Applied on top of CodedRecord, this adds what the slush option alone should change. The
    // lambdas capture nothing, so they convert to a plain function pointer.
    void (*expect)(MailRecord&);
  };
  // Both letter cases of an option must work. Under N, 12 is stored as 2^3 * 1.5, with exponent
  // byte 3 + 129 = 132, and must match FromWhole. An empty code reaches the import as two blanks,
  // and SlushNumber turns a code without digits into a zero number, so the field is overwritten.
  // The X row carries a code to show that it is ignored.
  const Case cases[] = {
      {"D", "AB", [](MailRecord& r) { r.dataLine = "AB"; }},
      {"d", "7", [](MailRecord& r) { r.dataLine = "7"; }},
      {"N", "12", [](MailRecord& r) { r.numeric = MbfSingle::FromWhole(12); }},
      {"n", "", [](MailRecord& r) { r.numeric = MbfSingle{}; }},
      {"X", "12", [](MailRecord&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    HeadlessPlatform p;
    const std::vector<MailRecord> records = Numbered(6);  // record 5 is deleted
    MakeList(p, records);
    p.dir.Write("SMITH.zip", CodedFile(records, 0, 6, c.slush));
    Encin(p, c.option);
    EXPECT_EQ(p.handedOverTo(), "utility") << Screen(p);
    const std::vector<MailRecord> after = ReadList(p);
    ASSERT_EQ(after.size(), 6u);
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(n);
      MailRecord expected = CodedRecord(records[static_cast<std::size_t>(n - 1)], n);
      c.expect(expected);
      // Comparing the encoded images checks the stored bytes of the whole record, not just the
      // coded fields.
      EXPECT_EQ(after[static_cast<std::size_t>(n - 1)].Encode(), expected.Encode());
    }
    EXPECT_FALSE(p.dir.Exists("SMITH.zip"));  // the default answer deletes it
    // The sentence has 38 characters; the 39th cell checks that a blank follows it.
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 39), "The import process completed properly. ");
    EXPECT_EQ(CellsText(p.frame(), 9, 7, 68),
              "Note: If a search key is defined using a value that may have changed");
    EXPECT_EQ(CellsText(p.frame(), 13, 7, 28), "Press any key to continue...");
  }
}

TEST(Encin, TheDeletePromptKeepsTheFileUnlessTheAnswerIsYes) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    bool deleted;
  };
  // Enter and F10 accept the Y already offered. A blank or an emptied field is not a yes, so the
  // file is kept in those cases just as with n.
  const Case cases[] = {
      {"Enter", {kEnter}, true},
      {"y", {Key::Char('y'), kEnter}, true},
      {"F10", {kF10}, true},
      {"n", {Key::Char('n'), kEnter}, false},
      {"blank", {Key::Char(' '), kEnter}, false},
      {"emptied", {kF1, kEnter}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessPlatform p;
    MakeList(p, Numbered(2));
    p.dir.Write("SMITH.zip", CodedFile(Numbered(2), 0, 2));
    Encin(p, "X", c.keys);
    EXPECT_EQ(p.dir.Exists("SMITH.zip"), !c.deleted);
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 38), "The import process completed properly.")
        << Screen(p);
    // This holds for every answer: the records are stored before the prompt appears, and the
    // answer decides only about the file.
    EXPECT_EQ(ReadList(p)[1].Encode(), CodedRecord(Numbered(2)[1], 2).Encode());
  }
}

TEST(Encin, EscAtTheDeletePromptKeepsTheFileAndTheStoredRecords) {
  HeadlessPlatform p;
  MakeList(p, Numbered(2));
  p.dir.Write("SMITH.zip", CodedFile(Numbered(2), 0, 2));
  FrameLog log(p.console);
  // No closing q is queued, because Esc at the prompt ends the program without showing the
  // completion box.
  p.console.Press(kEnter).Type("X").Press(kEnter).Press(kEsc);
  RunExchange(p, Program::kEncin, &log);
  EXPECT_EQ(p.handedOverTo(), "utility");
  EXPECT_TRUE(p.dir.Exists("SMITH.zip"));
  EXPECT_EQ(ReadList(p)[0].Encode(), CodedRecord(Numbered(2)[0], 1).Encode());
  EXPECT_TRUE(log.Showed(5, 10, "Do you want to delete the temporary file (Y/N) ? Y"));
  EXPECT_FALSE(log.Showed(7, 7, "The import process completed properly."));
}

TEST(Encin, TheSlushOptionIsCheckedAndTheLastAnswerOffered) {
  HeadlessPlatform p;
  MakeList(p, Numbered(1));
  p.dir.Write("SMITH.zip", CodedFile(Numbered(1), 0, 1, "12"));
  FrameLog log(p.console);
  std::vector<std::string> again;
  p.console.Press(kEnter).Type("Y").Press(kEnter);
  // The callback runs at this point of the key script, after Y has been refused and before n is
  // typed, so it catches the question as it is asked again with Y still in the field.
  p.console.Then([&] { again = p.frame(); });
  p.console.Type("n").Press(kEnter);
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kEncin, &log);
  EXPECT_TRUE(log.Showed(5, 10, "<<< Invalid Slush Option >>>"));
  EXPECT_EQ(CellsText(again, 5, 10, 45), "Do you want to import the slush code into the");
  EXPECT_EQ(CellsText(again, 6, 10, 54), "Data Line, Numeric Field, or Neither(X)... (D/N/X) ? Y");
  // The corner of the box must still be in its column when the question is drawn again.
  EXPECT_EQ(CellsText(again, 8, 75, 1), "╝");
  // The number 12 shows that the typed n replaced the offered Y and was taken as the numeric
  // option.
  EXPECT_EQ(ReadList(p)[0].numeric, MbfSingle::FromWhole(12));
}

TEST(Encin, ACaptionOnlyFileChangesNothingAndReachesTheDeletePrompt) {
  HeadlessPlatform p;
  MakeList(p, Numbered(3));
  // The raw bytes are kept so that the later comparison also notices a record rewritten in a
  // different form.
  const std::string before = p.dir.Read("SMITH.m");
  p.dir.Write("SMITH.zip", Caption());
  FrameLog log(p.console);
  p.console.Press(kEnter).Type("D");
  PressThenHold(p, kEnter);
  PressThenHold(p, kEnter);  // the box: no line came back for the three records
  p.console.Type("n");
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kEncin, &log);
  EXPECT_EQ(p.dir.Read("SMITH.m"), before);
  EXPECT_TRUE(log.Showed(8, 7, "The last 3 records were not updated."));
  EXPECT_TRUE(log.Showed(5, 10, "Do you want to delete the temporary file (Y/N) ? "));
  EXPECT_EQ(CellsText(p.frame(), 7, 7, 38), "The import process completed properly.");
}

TEST(Encin, LinesBeyondTheLastRecordAreNotStoredAndTheUserIsTold) {
  HeadlessPlatform p;
  const std::vector<MailRecord> records = Numbered(3);
  MakeList(p, records);
  std::vector<MailRecord> longer = Numbered(5);
  p.dir.Write("SMITH.zip", CodedFile(longer, 0, 5));
  FrameLog log(p.console);
  std::vector<std::string> told;
  p.console.Press(kEnter).Type("X");
  PressThenHold(p, kEnter);
  // This box has to be caught while it is up, because the delete prompt and the completion box
  // replace it before the program ends.
  p.console.Then([&] { told = p.frame(); });
  p.console.Type("q");
  p.console.Type("n");
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kEncin, &log);
  EXPECT_EQ(p.handedOverTo(), "utility") << Screen(p);
  const std::vector<MailRecord> after = ReadList(p);
  ASSERT_EQ(after.size(), 3u);
  // The size in bytes shows directly that nothing was appended to the list.
  EXPECT_EQ(p.dir.Read("SMITH.m").size(), 3 * MailRecord::kSize);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(after[static_cast<std::size_t>(n - 1)],
              CodedRecord(records[static_cast<std::size_t>(n - 1)], n));
  }
  EXPECT_EQ(CellsText(told, 7, 7, 55), "More lines were read than the current file has records.");
  EXPECT_EQ(CellsText(told, 9, 7, 61),
            "Please check that the coded lines belong to the current file.");
  EXPECT_EQ(CellsText(told, 8, 7, 56), "No record was added; the last 2 lines were not imported.");
  EXPECT_TRUE(log.Showed(5, 10, "Processing record #  3 "));
  EXPECT_FALSE(log.Showed(5, 10, "Processing record #  4 "));
  EXPECT_TRUE(p.dir.Exists("SMITH.zip"));
}

TEST(Imports, ProblemBoxForAShortLineAMissingFileAndAFailedRead) {
  {  // The third data line is short: records 1 and 2 are stored, the rest untouched.
    HeadlessPlatform p;
    const std::vector<MailRecord> records = Numbered(5);
    MakeList(p, records);
    // The short line is 16 bytes, CR LF included. The reader takes 148 bytes from its start, which
    // runs 132 bytes into the line of record 4 and ends inside that line's ZIP. There is no CR LF
    // there, so the import stops instead of storing shifted values.
    std::string file = CodedFile(records, 0, 2) + "\"short\",\"line\"\r\n";
    // The caption is cut off, since it belongs only at the start of a file. What remains are
    // well-formed lines for records 4 and 5, which must not be stored after the bad one.
    file += CodedFile(records, 3, 2).substr(148);
    p.dir.Write("SMITH.zip", file);
    p.console.Press(kEnter).Type("N");
    PressThenHold(p, kEnter);
    p.console.Type("q");
    // The problem is reported on the screen only; the program still returns 0 and hands over to
    // the utility.
    EXPECT_EQ(RunExchange(p, Program::kEncin), 0);
    EXPECT_EQ(p.handedOverTo(), "utility");
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the import process, ");
    EXPECT_EQ(CellsText(p.frame(), 8, 7, 25), "please fix and try again.");
    const std::vector<MailRecord> after = ReadList(p);
    MailRecord first = CodedRecord(records[0], 1);
    first.numeric = MbfSingle{};  // a blank slush code under option N
    EXPECT_EQ(after[0], first);
    EXPECT_EQ(after[2], records[2]);
    EXPECT_EQ(after[3], records[3]);
    EXPECT_TRUE(p.dir.Exists("SMITH.zip"));
  }
  {  // No temporary file at all.
    HeadlessPlatform p;
    MakeList(p, Numbered(2));
    const std::string before = p.dir.Read("SMITH.m");
    p.console.Press(kEnter).Type("X");
    PressThenHold(p, kEnter);
    p.console.Type("q");
    RunExchange(p, Program::kEncin);
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the import process, ");
    EXPECT_EQ(p.dir.Read("SMITH.m"), before);
    // Opening a record file creates it when it does not exist, so OpenExchangeReader looks for the
    // file first. This line would catch an empty file left behind by the failed import.
    EXPECT_FALSE(p.dir.Exists("SMITH.zip"));
  }
  {  // The file cannot be read to its end: each record is coded or as it was, in order.
    HeadlessPlatform p;
    // With the caption the file has 10001 lines of 148 bytes, 1480148 in all, so the read limit
    // set below falls inside it.
    const std::vector<MailRecord> records = Numbered(10000);
    MakeList(p, records);
    p.dir.Write("SMITH.zip", CodedFile(records, 0, 10000));
    FaultPlan broken;
    // Only paths containing this text are affected, so ReadList can still read the list while the
    // plan is in force.
    broken.pathContains = ".zip";
    broken.readLimit = 1200000;  // past the first block of the reader, short of the end
    p.files.SetFaultPlan(&broken);
    p.console.Press(kEnter).Type("X");
    PressThenHold(p, kEnter);
    p.console.Type("q");
    RunExchange(p, Program::kEncin);
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the import process, ");
    const std::vector<MailRecord> after = ReadList(p);
    std::size_t coded = 0;
    // Counts the unbroken run of coded records from the start. The loop at the end then requires
    // the rest to be unchanged, so a gap or a half-written record fails the test.
    while (coded < after.size() &&
           after[coded] == CodedRecord(records[coded], static_cast<int>(coded) + 1)) {
      ++coded;
    }
    EXPECT_GT(coded, 4096u);  // more than one block of records was written back
    // The limit covers 8108 whole lines. One of them is the caption, so at most 8107 records can
    // have been coded.
    EXPECT_LT(coded, 1200000u / 148);
    for (std::size_t i = coded; i < after.size(); ++i) ASSERT_EQ(after[i], records[i]) << i;
  }
}

// Beside the list, where its journal goes, is what is not its journal: another list's
// journal (a name differing only in case) or a file of the user's. The import stores
// nothing, writes over nothing, and its problem box names the cause.
TEST(Imports, WhatIsInTheJournalsWayIsNamedInTheProblemBox) {
  struct Case {
    const char* what;
    const char* journalName;
    bool othersJournal;
    const char* cause;  // the start of the box's cause line
  };
  for (const Case& c : {Case{"another list's journal", "Smith.m-journal", true, "the journal of"},
                        Case{"a file of the user's", "SMITH.m-journal", false,
                             "a file that is not a journal has the name of the list's"}}) {
    SCOPED_TRACE(c.what);
    HeadlessPlatform p;
    const std::vector<MailRecord> records = Numbered(5);
    MakeList(p, records);
    p.dir.Write("SMITH.zip", CodedFile(records, 0, 5));
    if (c.othersJournal) {  // Smith.m's journal as a kill in its rewrite leaves it
      p.dir.Write("Smith.m", p.dir.Read("SMITH.m"));
      RecordFile other = p.files.OpenRecords("Smith.m", MailRecord::kSize, OpenMode::kLocked);
      RollbackJournal journal(p.files, other);
      std::vector<std::uint8_t> before(MailRecord::kSize);
      other.Read(1, before);
      std::vector<std::uint8_t> after = before;
      after[1] = '#';
      journal.Overwrite(1, before, after);
      const std::string stopped = p.dir.Read(c.journalName);
      journal.Close();
      p.dir.Write(c.journalName, stopped);
    } else {
      p.dir.Write(c.journalName, "notes\n");
    }
    const std::string theirs = p.dir.Read(c.journalName);
    const std::string before = p.dir.Read("SMITH.m");
    p.console.Press(kEnter).Type("X");
    PressThenHold(p, kEnter);
    p.console.Type("q");
    RunExchange(p, Program::kEncin);
    EXPECT_EQ(p.handedOverTo(), "utility");
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the import process, ");
    const std::string cause = CellsText(p.frame(), 10, 7, 70);
    EXPECT_EQ(cause.rfind(c.cause, 0), 0u) << cause;
    EXPECT_EQ(p.dir.Read("SMITH.m"), before);
    EXPECT_EQ(p.dir.Read(c.journalName), theirs);
  }
}

TEST(Imports, AFullDiskLeavesEveryRecordWholeAndTellsTheUser) {
  HeadlessPlatform p;
  const std::vector<MailRecord> records = Numbered(1000);
  MakeList(p, records);
  p.dir.Write("SMITH.zip", CodedFile(records, 0, 1000));
  FaultPlan full;
  full.pathContains = "SMITH.m";
  // Room for 300 of the 1000 records, so the disk fills up in the middle of the import.
  full.writeLimit = 300 * MailRecord::kSize;
  p.files.SetFaultPlan(&full);
  p.console.Press(kEnter).Type("X");
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kEncin);
  EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the import process, ");
  // The list's write failed part-way and so did putting the old bytes back: the journal
  // stays, and the next program's open rolls the batch back.
  p.files.SetFaultPlan(nullptr);
  {
    // The list is opened under a lock for the recovery, and the block closes it again before
    // ReadList opens it.
    RecordFile list = p.files.OpenRecords("SMITH.m", MailRecord::kSize, OpenMode::kLocked);
    EXPECT_EQ(RecoverJournal(p.files, list), JournalRecovery::kRolledBack);
  }
  const std::vector<MailRecord> after = ReadList(p);
  ASSERT_EQ(after.size(), 1000u);
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Each record must be either wholly old or wholly coded. How many were coded is left open,
    // since that depends on how much the rollback undid.
    if (after[i] == records[i]) continue;
    ASSERT_EQ(after[i], CodedRecord(records[i], static_cast<int>(i) + 1)) << i;
  }
}

// diskin onto drive A: the diskette files as given (nullopt: no file), then F10.
// `missingBox`: fewer lines than records come back, so a box says so before the completion.
void Diskin(HeadlessPlatform& p, const std::vector<std::optional<std::string>>& diskettes,
            FrameLog* log = nullptr, bool f10AtEnd = true, bool missingBox = false) {
  std::filesystem::create_directory(p.dir.path() / "A");
  for (std::size_t k = 0; k < diskettes.size(); ++k) {
    if (diskettes[k]) p.dir.Write("A/file" + std::to_string(k + 1) + ".fxd", *diskettes[k]);
  }
  p.console.Press(kEnter).Type("a").Press(kEnter);
  for (std::size_t k = 0; k + 1 < diskettes.size(); ++k) p.console.Press(kEnter);
  if (f10AtEnd) {
    // The request after the last diskette waits for its key (a key typed ahead would
    // answer it before it is drawn).
    if (!diskettes.empty()) PressThenHold(p, kEnter);
    PressThenHold(p, kF10);
  } else {
    PressThenHold(p, kEnter);
  }
  if (missingBox) PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kDiskin, log);
}

TEST(Diskin, ReadsTheDiskettesInOrderUntilF10) {
  HeadlessPlatform p;
  const std::vector<MailRecord> records = Numbered(8);
  MakeList(p, records);
  FrameLog log(p.console);
  // Three lines, a diskette with only its caption, then two lines; slush codes filled.
  Diskin(p, {CodedFile(records, 0, 3, "12"), Caption(), CodedFile(records, 3, 2, "34").substr(0)},
         &log, true, true);
  EXPECT_EQ(p.handedOverTo(), "utility") << Screen(p);
  const std::vector<MailRecord> after = ReadList(p);
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    const MailRecord& before = records[static_cast<std::size_t>(n - 1)];
    // Diskettes' slush codes are never stored; records after the last line stay as they were.
    EXPECT_EQ(after[static_cast<std::size_t>(n - 1)], n <= 5 ? CodedRecord(before, n) : before);
  }
  // Requests answered by keys typed ahead are not drawn; the one the program waits at is.
  for (int k = 1; k <= 3; ++k) {
    EXPECT_FALSE(log.Showed(5, 10, "Please insert diskette #  " + std::to_string(k) + " "));
  }
  EXPECT_TRUE(log.Showed(5, 10, "Please insert diskette #  4  into drive A"));
  EXPECT_TRUE(log.Showed(7, 10, "Press any key to continue or F10 when finished..."));
  EXPECT_TRUE(log.Showed(5, 10, "Processing record #  5 "));
  EXPECT_FALSE(log.Showed(5, 10, "Please insert diskette #  5 "));
  EXPECT_TRUE(log.Showed(7, 7, "Fewer lines were read than the current file has records."));
  EXPECT_TRUE(log.Showed(8, 7, "The last 3 records were not updated."));
  EXPECT_EQ(CellsText(p.frame(), 7, 7, 38), "The import process completed properly.");
}

TEST(Diskin, F10AtTheFirstPromptImportsNothing) {
  HeadlessPlatform p;
  MakeList(p, Numbered(3));
  const std::string before = p.dir.Read("SMITH.m");
  FrameLog log(p.console);
  Diskin(p, {}, &log, true, true);
  EXPECT_EQ(p.dir.Read("SMITH.m"), before);
  EXPECT_TRUE(log.Showed(8, 7, "The last 3 records were not updated."));
  EXPECT_EQ(CellsText(p.frame(), 7, 7, 38), "The import process completed properly.") << Screen(p);
  EXPECT_EQ(p.handedOverTo(), "utility");
}

TEST(Diskin, ProblemBoxForAMissingDisketteFileOrDriveFolder) {
  {  // Diskette 2 holds no file: diskette 1 stays stored.
    HeadlessPlatform p;
    const std::vector<MailRecord> records = Numbered(4);
    MakeList(p, records);
    // The second Enter asks for a file that does not exist. F10 is left out because the problem
    // box comes up instead of another prompt.
    Diskin(p, {CodedFile(records, 0, 2), std::nullopt}, nullptr, false);
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the import process, ")
        << Screen(p);
    const std::vector<MailRecord> after = ReadList(p);
    EXPECT_EQ(after[1], CodedRecord(records[1], 2));
    EXPECT_EQ(after[2], records[2]);
  }
  {  // No folder for drive B.
    HeadlessPlatform p;
    MakeList(p, Numbered(1));
    // The keys are written out because the Diskin helper always creates the folder for drive A and
    // answers with that letter.
    p.console.Press(kEnter).Type("B").Press(kEnter);
    PressThenHold(p, kEnter);
    p.console.Type("q");
    RunExchange(p, Program::kDiskin);
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the import process, ");
    EXPECT_EQ(p.handedOverTo(), "utility");
  }
}

TEST(Diskin, EscAtADisketteLeavesWithTheStoredRecords) {
  HeadlessPlatform p;
  const std::vector<MailRecord> records = Numbered(4);
  MakeList(p, records);
  std::filesystem::create_directory(p.dir.path() / "A");
  p.dir.Write("A/FILE1.FXD", CodedFile(records, 0, 2));
  FrameLog log(p.console);
  p.console.Press(kEnter).Type("E").Press(kEnter);  // refused first
  // The refused E is offered again and has to be deleted before the new letter is typed. The next
  // Enters confirm the drive and read diskette 1, and Esc answers the prompt for diskette 2.
  p.console.Press(kDel).Type("a").Press(kEnter).Press(kEnter).Press(kEsc);
  RunExchange(p, Program::kDiskin, &log);
  EXPECT_EQ(p.handedOverTo(), "utility");
  EXPECT_TRUE(log.Showed(5, 10, "<<< Invalid Drive Letter >>>"));
  EXPECT_TRUE(log.Showed(5, 10, "Enter the drive letter for the input files  (A,B,C,D) ► E"));
  EXPECT_EQ(ReadList(p)[1], CodedRecord(records[1], 2));
  EXPECT_EQ(ReadList(p)[2], records[2]);
}

// The whole exchange in process: diskout writes the diskettes, the coder fills in ZIP+4
// and carrier route on every line, diskin reads them back; only those fields change.
TEST(RoundTrip, DiskettesOutAndBackChangeOnlyTheCodedFields) {
  // One record more than the first diskette takes: 2400 lines go onto it, and the second holds its
  // caption and a single line, hence the 2 * 148 bytes checked below.
  const std::vector<MailRecord> records = Numbered(2401);
  HeadlessPlatform p;
  MakeList(p, records);
  std::filesystem::create_directory(p.dir.path() / "A");
  p.console.Press(kEnter).Type("A").Press(kEnter).Press(kEnter);
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kDiskout);
  ASSERT_EQ(p.dir.Read("A/FILE2.FXD").size(), 2 * 148u) << Screen(p);
  int n = 0;
  for (const char* name : {"A/FILE1.FXD", "A/FILE2.FXD"}) {
    std::string file = p.dir.Read(name);
    // Starting at 148 steps over the caption of each diskette, while n keeps counting across both.
    for (std::size_t at = 148; at < file.size(); at += 148) {
      ++n;
      // The ZIP always fills its nine bytes and needs no padding, unlike the route. Replacing
      // equal lengths keeps every later line at a multiple of 148.
      file.replace(at + 124, 9, ZipOf(n));
      file.replace(at + 136, 4, RouteOf(n) + std::string(4 - RouteOf(n).size(), ' '));
    }
    p.dir.Write(name, file);
  }
  // Another name for the same platform, so the import works on the list and the diskette files the
  // export left in its folder.
  HeadlessPlatform& q = p;
  q.console.Press(kEnter).Type("A").Press(kEnter).Press(kEnter).Press(kEnter);
  PressThenHold(q, kF10);
  q.console.Type("q");
  RunExchange(q, Program::kDiskin);
  const std::vector<MailRecord> after = ReadList(q);
  ASSERT_EQ(after.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(after[i].Encode(), CodedRecord(records[i], static_cast<int>(i) + 1).Encode()) << i;
  }
}

TEST(RoundTrip, TheZipFileOutAndBackKeepsEveryByteTheCoderLeftAlone) {
  std::vector<MailRecord> records = Numbered(12);
  // The export turns double quotes into apostrophes to keep the line's own quoting intact. On the
  // way back StoreItem recognises the text it would have written for the field and leaves the
  // field alone, so the original quotes survive.
  records[2].company = "\"Quoted\" & Sons";
  records[3].address2 = "Apt \"C\"";
  // An otherwise default record marked D must still get a line of its own, or the records after it
  // would be matched to the wrong lines.
  records[4] = MailRecord{};
  records[4].status = 'D';
  HeadlessPlatform p;
  MakeList(p, records);
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kEncout);
  const std::string exported = p.dir.Read("SMITH.zip");
  // The caption and one line for each of the 12 records, the one marked D included.
  ASSERT_EQ(exported.size(), 13 * 148u) << Screen(p);
  EXPECT_NE(exported.find("'Quoted' & Sons"), std::string::npos);
  p.dir.Write("SMITH.zip", exported);  // returned as it went out
  p.console.Press(kEnter).Type("X").Press(kEnter);
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kEncin);
  // Whole records are compared, so the double quotes in records 3 and 4 must be back as they were,
  // not as apostrophes.
  EXPECT_EQ(ReadList(p), records);
}

// Returned files as coders write them, through both importers: items shortened or
// without quotes, blanks before a quote, commas inside quotes, LF line ends, no line end
// after the last line, another form of the caption. Each item is stored as read (cut or
// padded to its field). A line beyond the reader's bound, or a file of CR line ends, brings
// up the problem box naming the cause; the records before it stay stored.
TEST(Imports, ReturnedLinesAreReadAsTheCodersWriteThem) {
  struct Stored {
    const char* company;
    const char* address1;
    const char* city;
    const char* zip;
    const char* route;
  };
  struct Case {
    const char* what;
    std::string file;
    std::vector<Stored> stored;  // records 1 and 2 after the import (nullptr: as they were)
    const char* cause;           // a part of the problem box's cause, or nullptr: none
  };
  const std::string caption = Caption();
  const std::string cr = "\r\n";
  const std::vector<Case> cases = {
      {"shortened items",
       caption + "\"ACME\",\"1 Main\",\"\",\"Ames\",\"IA\",\"500101234\",\"C001\",\"\"" + cr +
           "\"B\",\"2 Elm\",\"\",\"Rome\",\"NY\",\"13440\",\"R2\",\"\"" + cr,
       {{"ACME", "1 Main", "Ames", "500101234", "C001"}, {"B", "2 Elm", "Rome", "13440", "R2"}},
       nullptr},
      {"unquoted items",
       caption + "ACME,1 Main,,Ames,IA,500101234,C001," + cr + "B,2 Elm,,Rome,NY,13440,R2,12" + cr,
       {{"ACME", "1 Main", "Ames", "500101234", "C001"}, {"B", "2 Elm", "Rome", "13440", "R2"}},
       nullptr},
      {"blanks before quotes",
       caption + "  \"ACME\",  \"1 Main\", \"\", \"Ames\",\"IA\", \"50010\",\"C1\",\"\"" + cr +
           " \"B\" ,\"2 Elm\",\"\",\"Rome\",\"NY\",\"13440\",\"R2\",\"\"" + cr,
       {{"ACME", "1 Main", "Ames", "50010", "C1"}, {"B", "2 Elm", "Rome", "13440", "R2"}},
       nullptr},
      {"commas inside quotes",
       caption +
           "\"Smith, Jones & Co\",\"1 Main, Apt 2\",\"\",\"Ames\",\"IA\",\"50010\",\"C1\",\"\"" +
           cr + "\"B,\",\",2 Elm\",\"\",\"Rome\",\"NY\",\"13440\",\"R2\",\"\"" + cr,
       {{"Smith, Jones & Co", "1 Main, Apt 2", "Ames", "50010", "C1"},
        {"B,", ",2 Elm", "Rome", "13440", "R2"}},
       nullptr},
      {"LF line ends, no line end at the end",
       "Company,Address 1,Address 2,City,ST,Zip  ____,CR99,SL\nACME,1 Main,,Ames,IA,50010,C1,\nB,2 "
       "Elm,,Rome,NY,13440,R2,",
       {{"ACME", "1 Main", "Ames", "50010", "C1"}, {"B", "2 Elm", "Rome", "13440", "R2"}},
       nullptr},
      {"caption in capitals, unquoted",
       "COMPANY, ADDRESS 1, ADDRESS 2, CITY, ST, ZIP  ____, CR99, SL\r\nACME,1 Main,,Ames,IA,50010,"
       "C1,\r\nB,2 Elm,,Rome,NY,13440,R2,\r\n",
       {{"ACME", "1 Main", "Ames", "50010", "C1"}, {"B", "2 Elm", "Rome", "13440", "R2"}},
       nullptr},
      {"a 2 KiB line",
       caption + "ACME,1 Main,,Ames,IA,50010,C1," + cr + std::string(2048, 'x') + cr,
       {{"ACME", "1 Main", "Ames", "50010", "C1"}, {nullptr, nullptr, nullptr, nullptr, nullptr}},
       "is longer than 1024 bytes"},
      {"CR line ends",
       caption.substr(0, 146) + "\r" + std::string(600, 'a') + "\r" + std::string(600, 'b') + "\r",
       {{nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr}},
       "lines end in CR alone"},
  };
  for (const Program program : {Program::kEncin, Program::kDiskin}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (program == Program::kEncin ? ", encin" : ", diskin"));
      HeadlessPlatform p;
      const std::vector<MailRecord> records = Numbered(2);
      MakeList(p, records);
      if (program == Program::kEncin) {
        p.dir.Write("SMITH.zip", c.file);
        if (c.cause != nullptr) {
          p.console.Press(kEnter).Type("X");
          PressThenHold(p, kEnter);
          p.console.Type("q");
          RunExchange(p, Program::kEncin);
        } else {
          Encin(p, "X");
        }
      } else {
        Diskin(p, {c.file}, nullptr, c.cause == nullptr);
      }
      EXPECT_EQ(p.handedOverTo(), "utility") << Screen(p);
      if (c.cause != nullptr) {
        EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the import process, ")
            << Screen(p);
        std::string cause;  // the cause's rows, joined as one text
        for (int row = 10; row <= 12; ++row) {
          std::string text = CellsText(p.frame(), row, 7, 72);
          text.erase(std::find_if(text.begin(), text.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }),
                     text.end());  // the box's frame
          text.erase(text.find_last_not_of(' ') + 1);
          cause += text + " ";
        }
        EXPECT_NE(cause.find(c.cause), std::string::npos) << Screen(p);
      } else {
        EXPECT_EQ(CellsText(p.frame(), 7, 7, 38), "The import process completed properly.")
            << Screen(p);
      }
      const std::vector<MailRecord> after = ReadList(p);
      ASSERT_EQ(after.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("record " + std::to_string(i + 1));
        const Stored& s = c.stored[i];
        if (s.company == nullptr) {
          EXPECT_EQ(after[i], records[i]);
          continue;
        }
        MailRecord expected = records[i];
        expected.company = s.company;
        expected.address1 = s.address1;
        expected.address2 = "";
        expected.city = s.city;
        expected.zip = s.zip;
        expected.carrierRoute = s.route;
        expected.state = after[i].state;  // checked by the other cases
        EXPECT_EQ(after[i].Encode(), expected.Encode());
      }
    }
  }
}

}  // namespace
}  // namespace brightpost::exchange
