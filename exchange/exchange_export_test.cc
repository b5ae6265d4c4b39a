// The two exports, diskout and encout, run whole through the headless platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
using test_support::RunExchange;
using test_support::Screen;

// The line is copied by its size, so blanks and the line end are kept as they are.
std::string Text(const ExchangeLine& line) { return std::string(line.data(), line.size()); }

// The exchange file the records make: the caption line, then one line per record.
std::string ExchangeFileOf(const std::vector<MailRecord>& records, std::size_t from = 0,
                           std::size_t count = ~std::size_t{0}) {
  std::string text = Text(HeaderLine());
  // The count is compared with i - from, which cannot go below zero because i starts at from.
  // Writing i < from + count would wrap round with the default count, the largest size_t, as soon
  // as from is above 0.
  for (std::size_t i = from; i < records.size() && i - from < count; ++i) {
    text += Text(DataLine(records[i]));
  }
  return text;
}

std::vector<MailRecord> Numbered(int count) {
  std::vector<MailRecord> records;
  // Every seventh record is a deleted one. The expected files include them, so an export that
  // skipped deleted records would fail in every test with seven records or more.
  for (int n = 1; n <= count; ++n) records.push_back(Addressee(n, n % 7 == 0));
  return records;
}

// A small list with quotes, blanks, deleted records and ZIPs with and without add-on.
std::vector<MailRecord> SmallList() {
  // Quotes enclose each field of the exchange line, so a quote inside a field needs replacing. Two
  // fields have them, to show that it is not done for the company alone.
  MailRecord quoted = Addressee(1);
  quoted.company = "The \"Corner\" Store";
  quoted.address1 = "5 \"Elm\" Rd";
  MailRecord blank;  // every field blank
  MailRecord deleted = Addressee(3, true);
  MailRecord plain = Addressee(4);  // five-digit ZIP
  return {quoted, blank, deleted, plain};
}

TEST(Encout, ExplainsExportsEveryRecordAndShowsTheLayout) {
  HeadlessPlatform p;
  const std::vector<MailRecord> records = SmallList();
  MakeList(p, records);
  // The log is attached before the run because the explanation screen is gone by the end, when
  // p.frame() shows the completion box.
  FrameLog log(p.console);
  PressThenHold(p, kEnter);  // the default answer "Y"
  p.console.Type("q");
  RunExchange(p, Program::kEncout, &log);
  EXPECT_EQ(p.handedOverTo(), "utility") << Screen(p);

  // The file, byte for byte, with the quotes of the first record as apostrophes.
  const std::string file = p.dir.Read("SMITH.zip");
  // The expected text is made with the same DataLine the exchange code provides, so the literal
  // pieces checked below are what pins down the format itself.
  EXPECT_EQ(file, ExchangeFileOf(records));
  ASSERT_EQ(file.size(), 5 * 148u);
  // The caption line fills bytes 0 to 147, so the first record starts at 148. The 34 bytes are the
  // opening quote, the 30 of the company and the three characters between two fields.
  EXPECT_EQ(file.substr(148, 34), "\"The 'Corner' Store            \",\"");
  // The field widths 30, 30, 30, 16, 2, 9, 4 and 2 add up to 123. With 16 quotes, 7 commas and the
  // CR/LF that makes 148, so a blank record is as long as a full one.
  EXPECT_EQ(file.substr(2 * 148, 148), "\"" + std::string(30, ' ') + "\",\"" +
                                           std::string(30, ' ') + "\",\"" + std::string(30, ' ') +
                                           "\",\"" + std::string(16, ' ') + "\",\"  \",\"" +
                                           std::string(9, ' ') + "\",\"    \",\"  \"\r\n");
  // The ZIP begins at byte 124 of its line. Five digits are filled up with four blanks to the nine
  // of the field.
  EXPECT_EQ(file.substr(4 * 148 + 124, 12), "62701    \",\"");

  // The explanation screen as the user first saw it.
  const auto& first = log.frames.at(0);
  EXPECT_EQ(CellsText(first, 3, 5, 1), "╔");
  EXPECT_EQ(CellsText(first, 13, 75, 1), "╝");
  EXPECT_EQ(CellsText(first, 5, 8, 61),
            "This routine will export a file compatible with Arc Tangent's");
  EXPECT_EQ(CellsText(first, 9, 8, 52), "routine. The temporary file will be called SMITH.zip");
  EXPECT_EQ(CellsText(first, 11, 8, 33), "Do you want to continue? (Y/N)► Y");
  // The completion box from row 2: layout lines, then the key prompt on row 23.
  const auto& box = p.frame();
  EXPECT_EQ(CellsText(box, 2, 5, 1), "╔");
  EXPECT_EQ(CellsText(box, 2, 76, 1), "╗");
  EXPECT_EQ(CellsText(box, 24, 5, 1), "╚");
  EXPECT_EQ(CellsText(box, 4, 7, 68),
            "The export process completed properly. Please make sure you have the");
  EXPECT_EQ(CellsText(box, 5, 7, 52), "following record layout handy before starting Zip++:");
  EXPECT_EQ(CellsText(box, 21, 7, 61),
            "end of each record. Total record length including CR/LF: 148.");
  EXPECT_EQ(CellsText(box, 23, 7, 28), "Press any key to continue...");
}

TEST(Encout, ReplacesItsFileAndWritesOnlyTheCaptionForAnEmptyList) {
  HeadlessPlatform p;
  MakeList(p, {});
  // The old file has 10000 bytes and the new one 148, so anything left behind from the earlier
  // export would show. Reading under the old spelling checks that the existing file is the one
  // replaced.
  p.dir.Write("smith.ZIP", std::string(10000, 'x'));  // an earlier export, found whatever its case
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kEncout);
  EXPECT_EQ(p.dir.Read("smith.ZIP"), Text(HeaderLine()));
  EXPECT_EQ(CellsText(p.frame(), 4, 7, 38), "The export process completed properly.");
}

TEST(Encout, WritesTheFileBesideAListInAnotherFolder) {
  HeadlessPlatform p;
  MakeList(p, Numbered(3), "jones", "lists/");
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kEncout);
  // The export goes where the list is, not into the working folder, and takes its name from the
  // list in capitals.
  EXPECT_EQ(p.dir.Read("lists/JONES.zip"), ExchangeFileOf(Numbered(3)));
  EXPECT_FALSE(p.dir.Exists("JONES.zip"));
}

TEST(Exports, AnyAnswerButYesOrEscLeavesWithoutWriting) {
  struct Case {
    const char* what;
    Program program;
    std::vector<Key> keys;
  };
  const Key n = Key::Char('n');
  const Case cases[] = {
      {"encout N", Program::kEncout, {kDel, n, kEnter}},
      {"encout blank", Program::kEncout, {kF1, kEnter}},
      {"encout Esc", Program::kEncout, {kEsc}},
      {"diskout N", Program::kDiskout, {kDel, n, kEnter}},
      {"diskout Esc", Program::kDiskout, {kEsc}},
      {"diskout Esc at the drive", Program::kDiskout, {kEnter, kEsc}},
      {"diskout Esc after a refusal", Program::kDiskout, {kEnter, Key::Char('E'), kEnter, kEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessPlatform p;
    MakeList(p, Numbered(3));
    // The folder has to exist: a diskout that went on by mistake could then write to it, and the
    // check for an empty folder below would notice.
    std::filesystem::create_directory(p.dir.path() / "A");
    for (const Key key : c.keys) p.console.Press(key);
    EXPECT_EQ(RunExchange(p, c.program), 0);
    EXPECT_EQ(p.handedOverTo(), "utility");
    EXPECT_FALSE(p.dir.Exists("SMITH.zip"));
    EXPECT_TRUE(std::filesystem::is_empty(p.dir.path() / "A"));
  }
}

// diskout over `count` records onto drive A; returns the frames shown. The keys at the
// diskette requests are typed ahead or, when `waits`, each typed once the request shows.
FrameLog Diskout(HeadlessPlatform& p, int count, int diskettes, bool waits = true) {
  MakeList(p, Numbered(count));
  // The folder is in lower case while the keys type a capital A, so the drive has to be found in
  // spite of the difference.
  std::filesystem::create_directory(p.dir.path() / "a");  // either case
  FrameLog log(p.console);
  // Enter accepts the explanation, A goes into the drive field, and the Enter in either branch
  // below ends that field.
  p.console.Press(kEnter).Type("A");
  if (waits) {
    PressThenHold(p, kEnter);
    // The loop answers all requests but the last, which gets Esc: three diskettes take two blanks
    // and one Esc.
    for (int k = 1; k < diskettes; ++k) PressThenHold(p, Key::Char(' '));
    // Every key continues at the insert request, Esc included.
    if (diskettes > 0) PressThenHold(p, kEsc);
    p.console.Type("q");
  } else {
    p.console.Press(kEnter);
    for (int k = 1; k < diskettes; ++k) p.console.Type(" ");
    if (diskettes > 0) p.console.Press(kEsc);
    // Thirty of these are dropped when the box opens and the last one closes it. One fewer would
    // leave the box without a key.
    p.console.Type(std::string(31, 'q'));  // the box drops 30 keys typed ahead
  }
  RunExchange(p, Program::kDiskout, &log);
  return log;
}

TEST(Diskout, TwentyFourHundredRecordsADiskette) {
  struct Case {
    int records;
    std::vector<int> linesOnDiskettes;
  };
  // Exactly 2400 records must not start a second diskette, and one more must. With 4801 the change
  // of diskette happens twice, which shows that the count begins again each time.
  const Case cases[] = {{2400, {2400}}, {2401, {2400, 1}}, {4801, {2400, 2400, 1}}, {1, {1}}};
  for (const Case& c : cases) {
    for (const bool waits : {true, false}) {
      SCOPED_TRACE(c.records);
      SCOPED_TRACE(waits ? "waits at each request" : "keys typed ahead");
      HeadlessPlatform p;
      const int diskettes = static_cast<int>(c.linesOnDiskettes.size());
      const FrameLog log = Diskout(p, c.records, diskettes, waits);
      EXPECT_EQ(p.handedOverTo(), "utility") << Screen(p);
      // No key left over means that the program asked for as many diskettes as expected, and that
      // the box dropped exactly 30 of the keys typed ahead.
      EXPECT_EQ(p.console.KeysLeft(), 0u);
      const std::vector<MailRecord> records = Numbered(c.records);
      std::size_t first = 0;
      for (int k = 1; k <= diskettes; ++k) {
        SCOPED_TRACE(k);
        const auto lines =
            static_cast<std::size_t>(c.linesOnDiskettes[static_cast<std::size_t>(k - 1)]);
        const std::string name = "a/FILE" + std::to_string(k) + ".FXD";
        const std::string file = p.dir.Read(name);
        // The extra line is the caption, which every diskette file has for itself: 2400 records
        // give 2401 * 148 = 355348 bytes.
        EXPECT_EQ(file.size(), 148 * (lines + 1));
        // Compared inside EXPECT_TRUE, so that a difference does not print two texts of this size.
        EXPECT_TRUE(file == ExchangeFileOf(records, first, lines));
        // The next diskette goes on with the record after the last one written, so nothing is
        // repeated or skipped between two files.
        first += lines;
        // A request is drawn when the program waits for its key.
        EXPECT_EQ(
            log.Showed(5, 10, "Please insert diskette #  " + std::to_string(k) + "  into drive A"),
            waits);
      }
      EXPECT_FALSE(p.dir.Exists("a/FILE" + std::to_string(diskettes + 1) + ".FXD"));
      EXPECT_FALSE(log.Showed(5, 10, "Please insert diskette #  " + std::to_string(diskettes + 1)));
      EXPECT_EQ(log.Showed(7, 10, "Press any key to continue..."), waits);
      // Whatever was shown on the way, the counter has to reach the last record.
      EXPECT_TRUE(log.Showed(5, 10, "Processing record #  " + std::to_string(c.records) + " "));
      // The completion box from row 1 to row 24 names the diskette files.
      EXPECT_EQ(CellsText(p.frame(), 1, 5, 1), "╔");
      EXPECT_EQ(CellsText(p.frame(), 24, 76, 1), "╝");
      EXPECT_EQ(CellsText(p.frame(), 21, 7, 61),
                "The filenames on the diskettes are FILE1.FXD, FILE2.FXD, etc.");
      EXPECT_EQ(CellsText(p.frame(), 4, 7, 53),
                "following record layout handy before sending to USPS:");
    }
  }
}

TEST(Diskout, AnEmptyListAsksForNoDiskette) {
  HeadlessPlatform p;
  // Unlike encout, which writes its caption line even for an empty list, diskout asks for no
  // diskette here and makes no file.
  const FrameLog log = Diskout(p, 0, 0);
  EXPECT_EQ(p.handedOverTo(), "utility") << Screen(p);
  EXPECT_FALSE(log.Showed(5, 10, "Please insert"));
  EXPECT_FALSE(p.dir.Exists("a/FILE1.FXD"));
  EXPECT_EQ(CellsText(p.frame(), 3, 7, 37), "The export process completed properly");
}

TEST(Diskout, DriveLettersAreCheckedAndTheLastAnswerIsOffered) {
  HeadlessPlatform p;
  MakeList(p, Numbered(2));
  std::filesystem::create_directory(p.dir.path() / "B");
  FrameLog log(p.console);
  std::vector<std::string> promptAfterRefusal;
  p.console.Press(kEnter).Type("E").Press(kEnter);
  // The frame is taken between the refused answer and the next key, when the prompt is back with
  // the E still in its field.
  p.console.Then([&] { promptAfterRefusal = p.frame(); });
  // Del removes the offered E. The small b is accepted and shown as drive B in the request.
  p.console.Press(kDel).Type("b");
  PressThenHold(p, kEnter);
  PressThenHold(p, kEnter);
  p.console.Type("q");
  RunExchange(p, Program::kDiskout, &log);
  EXPECT_EQ(p.handedOverTo(), "utility") << Screen(p);
  EXPECT_TRUE(log.Showed(5, 10, "<<< Invalid Drive Letter >>>"));
  EXPECT_EQ(CellsText(promptAfterRefusal, 5, 10, 57),
            "Enter the drive letter for the output files (A,B,C,D) ► E");
  EXPECT_EQ(CellsText(promptAfterRefusal, 3, 5, 1), "╔");
  EXPECT_EQ(CellsText(promptAfterRefusal, 7, 75, 1), "╝");
  EXPECT_TRUE(log.Showed(5, 10, "Please insert diskette #  1  into drive B"));
  EXPECT_EQ(p.dir.Read("B/FILE1.FXD"), ExchangeFileOf(Numbered(2)));
  // The refusal waited the message time (3 seconds without a set-up file).
  EXPECT_GE(p.clock.nowMs(), 2000);
}

TEST(Exports, ProblemBoxForAMissingDriveFolderAndAFullDisk) {
  {  // No folder for drive C: the drive without a diskette.
    HeadlessPlatform p;
    MakeList(p, Numbered(3));
    p.console.Press(kEnter).Type("c").Press(kEnter);
    PressThenHold(p, kEnter);
    p.console.Type("q");
    // A problem the user has been told about in the box is not a failed run: the program still
    // returns 0 and goes back to its menu.
    EXPECT_EQ(RunExchange(p, Program::kDiskout), 0);
    EXPECT_EQ(p.handedOverTo(), "utility");
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the export process, ");
    EXPECT_EQ(CellsText(p.frame(), 8, 7, 25), "please fix and try again.");
    EXPECT_EQ(CellsText(p.frame(), 5, 5, 1), "╔");
    EXPECT_EQ(CellsText(p.frame(), 10, 7, 28), "Press any key to continue...");
  }
  {  // The disk fills up during the Zip++ export: whole lines stay, the box tells.
    HeadlessPlatform p;
    MakeList(p, Numbered(2000));
    FaultPlan full;
    full.pathContains = ".zip";
    // The limit falls inside a line, as 675 lines are 99900 bytes and 676 are 100048. The size
    // check below therefore fails if a partly written line is left at the end of the file.
    full.writeLimit = 100000;
    p.files.SetFaultPlan(&full);
    PressThenHold(p, kEnter);
    p.console.Type("q");
    EXPECT_EQ(RunExchange(p, Program::kEncout), 0);
    EXPECT_EQ(p.handedOverTo(), "utility");
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the export process, ");
    const std::string kept = p.dir.Read("SMITH.zip");
    EXPECT_EQ(kept.size() % 148, 0u);
    // What is kept must be the beginning of the complete export, with no line missing or out of
    // order.
    EXPECT_EQ(kept, ExchangeFileOf(Numbered(2000)).substr(0, kept.size()));
  }
  {  // A full disk found only when the last diskette file is closed.
    HeadlessPlatform p;
    MakeList(p, Numbered(10));
    std::filesystem::create_directory(p.dir.path() / "D");
    FaultPlan full;
    full.pathContains = "FILE1";
    // The caption and ten records need 11 * 148 = 1628 bytes, well over this limit, yet the box
    // must still come up when the error shows as late as the closing of the file.
    full.writeLimit = 500;
    p.files.SetFaultPlan(&full);
    p.console.Press(kEnter).Type("D").Press(kEnter);
    PressThenHold(p, kEnter);
    p.console.Type("q");
    RunExchange(p, Program::kDiskout);
    EXPECT_EQ(CellsText(p.frame(), 7, 7, 46), "A problem occurred during the export process, ");
  }
}

TEST(Exports, AListHeldByAnotherProgramBringsTheInUseDialogue) {
  HeadlessPlatform p;
  MakeList(p, Numbered(3));
  // The test itself holds the list open and locked, so the program's own attempt to open it is
  // refused until the holder is reset.
  std::optional<RecordFile> holder =
      p.files.OpenRecords("SMITH.m", MailRecord::kSize, OpenMode::kLocked);
  std::vector<std::string> dialogue;
  p.console.Press(kEnter);  // continue: the list is opened now
  // This step runs once the Enter has been taken. It saves the dialogue first and then lets go of
  // the list, so the t that follows finds the file free and the export runs to its end.
  p.console.Then([&] {
    dialogue = p.frame();
    holder.reset();  // the other program ends
  });
  PressThenHold(p, Key::Char('t'));
  p.console.Type("q");
  RunExchange(p, Program::kEncout);
  EXPECT_EQ(CellsText(dialogue, 17, 10, 33), "The file SMITH is already in use.");
  EXPECT_EQ(CellsText(dialogue, 19, 10, 60),
            "Press T to try access again, or M to return to menu (T/M)...");
  EXPECT_EQ(p.handedOverTo(), "utility");
  EXPECT_EQ(p.dir.Read("SMITH.zip"), ExchangeFileOf(Numbered(3)));
}

}  // namespace
}  // namespace brightpost::exchange
