/*
 * Drives start-up and the program runner on a headless platform: each case writes the small .mai
 * files and lists into the platform's own directory, runs a body, then looks at the screen rows,
 * the hand-over target and the exit status. Many bodies go through StartAndOpen, which hands over
 * to "done" at its end, so "done" means that start-up let the program through and another target
 * means that it stopped. Keys and scripted steps are queued on the console before Run, because Run
 * comes back only when the program has ended.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/files/local_file_system.h"
#include "common/files/rollback_journal.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/startup/run_program.h"
#include "common/testing/bytes.h"
#include "common/testing/headless_platform.h"
#include "common/testing/holding_process.h"
#include "common/testing/list_workspace.h"

namespace brightpost {
namespace {

using test_support::HeadlessPlatform;

using test_support::Bytes;

// A list of `records` blank records registered in the table of the platform's directory,
// with one user field.
void RegisterList(HeadlessPlatform& p, std::string_view name, std::string_view path = "",
                  int records = 1) {
  // One filled slot out of ten is enough to show later that the fields travel from the table entry
  // into the start-up context.
  std::array<UserFieldDef, 10> userFields{};
  userFields[0] = UserFieldDef{'C', TextField<15>("Region"), 10};
  test_support::RegisterList(p.dir,
                             {.name = name,
                              .records = std::vector<MailRecord>(static_cast<std::size_t>(records)),
                              .folder = path,
                              .userFields = userFields});
}

void MakeCurrent(HeadlessPlatform& p, std::string_view name) {
  test_support::MakeCurrent(p.dir, name);
}

// The record stores 16-bit numbers, so the arguments must fit that range; negative values such as
// -2 pass through unchanged.
SetupRecord Colours(int fg, int bg, int border, int seconds) {
  SetupRecord setup;
  setup.foreground = static_cast<std::int16_t>(fg);
  setup.background = static_cast<std::int16_t>(bg);
  setup.border = static_cast<std::int16_t>(border);
  setup.messageSeconds = static_cast<std::int16_t>(seconds);
  return setup;
}

// Start-up of a program of the current mail file, then what it does first.
int StartAndOpen(HeadlessPlatform& p, const ProgramProfile& profile,
                 StartupContext* seen = nullptr) {
  // The context is copied before HandOver because nothing after that call runs. When start-up
  // stops earlier, the caller's copy keeps its initial values. The empty check comes after the
  // open since it counts the records of an open file.
  return p.Run(profile, [&](Session& s) {
    s.Start();
    RecordFile mail = s.OpenListFile(".m", MailRecord::kSize);
    if (s.profile().emptyCheck) s.RequireRecords(mail);
    if (seen) *seen = s.context();
    HandOver("done");
  });
}

TEST(Startup, EachProgramsStopMessageAndTarget) {
  struct Case {
    const ProgramProfile* profile;
    const char* noCurrent;
    const char* target;
  } cases[] = {
      {&kFormletterProfile, "<<< There is no current file. >>>", "mainmenu"},
      {&kDiskoutProfile, "<<< There is no current file. >>>", "mainmenu"},
      {&kEncoutProfile, "<<< There is no current file. >>>", "mainmenu"},
      {&kDiskinProfile, "<<< There is N current file. >>>", "mainmenu"},
      {&kEncinProfile, "<<< There is N current file. >>>", "mainmenu"},
      {&kPlacenormProfile, "<<< There is no current file. >>>", "utility"},
  };
  // Every block below builds its own platform, so no file or screen text leaks from one situation
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile->name);
    {  // current.mai missing: created empty, which names no list
      HeadlessPlatform p;
      // A stop message is an orderly hand-over, not a failure, hence status 0.
      EXPECT_EQ(StartAndOpen(p, *c.profile), 0);
      // The message starts at column 10 counted from 1, so nine blanks stand before it in the row.
      EXPECT_EQ(p.Row(5), std::string(9, ' ') + c.noCurrent);
      EXPECT_EQ(p.handedOverTo(), c.target);
      EXPECT_TRUE(p.dir.Exists("current.mai"));
      // Start reads the set-up before it looks for the list, and that open creates the missing
      // file as well.
      EXPECT_TRUE(p.dir.Exists("setup.mai"));
    }
    {  // eight blanks
      // A blank name is treated as no list at all: the message is the one for a missing current
      // list, not the one for a name absent from the table.
      HeadlessPlatform p;
      MakeCurrent(p, "");
      StartAndOpen(p, *c.profile);
      EXPECT_EQ(p.Row(5), std::string(9, ' ') + c.noCurrent);
    }
    {  // a name the table does not hold
      HeadlessPlatform p;
      MakeCurrent(p, "JONES");
      // The table holds another list, so the lookup has an entry to compare with and pass over.
      RegisterList(p, "SMITH");
      StartAndOpen(p, *c.profile);
      EXPECT_EQ(p.Row(5), std::string(9, ' ') + kNotInTableText);
      EXPECT_EQ(p.handedOverTo(), c.target);
    }
    {  // an empty mail file
      HeadlessPlatform p;
      MakeCurrent(p, "SMITH");
      // Zero records still registers the list, so the lookup succeeds and only the empty check can
      // stop the program.
      RegisterList(p, "SMITH", "", 0);
      StartAndOpen(p, *c.profile);
      EXPECT_EQ(p.handedOverTo(), c.profile->emptyCheck ? c.target : "done");
      if (c.profile->emptyCheck) {
        EXPECT_EQ(p.Row(5), std::string(9, ' ') + kEmptyFileText);
      }
    }
  }
}

// Names and paths from current.mai and the table never reach files outside the list's
// own: a name is refused with its message before any file of the list is opened.
TEST(Startup, AListNameOrPathThatCouldNameOtherFilesIsRefused) {
  struct Case {
    const char* what;
    std::string name;
    std::string path;
    std::string message;
  };
  // The strings with a NUL are given their length (5 and 7), since a plain literal would be cut at
  // the NUL and the case would test nothing.
  const std::vector<Case> cases = {
      {"slash", "../EVIL", "", "<<< The current mail file name holds a path separator. >>>"},
      {"backslash", "..\\EVIL", "", "<<< The current mail file name holds a path separator. >>>"},
      {"NUL in the name", std::string("SM\0TH", 5), "",
       "<<< The current mail file name holds a NUL byte. >>>"},
      {"NUL in the path", "SMITH", std::string("LISTS\0/", 7),
       "<<< The current mail file's table path holds a NUL byte. >>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessPlatform p;
    // Pads with eight blanks and cuts to eight bytes, the size of the name record: "../EVIL" has
    // seven characters and gets one blank.
    p.dir.Write("current.mai", (c.name + "        ").substr(0, 8));
    FileTableEntry entry;
    // The entry carries the same name as current.mai, so a refusal cannot be put down to a missing
    // entry.
    entry.name = NormaliseListName(c.name);
    entry.path.Set(c.path);
    p.dir.Write("mfnames.mai", Bytes(entry.Encode()));
    StartAndOpen(p, kFormletterProfile);
    EXPECT_EQ(p.Row(5), std::string(9, ' ') + c.message);
    EXPECT_EQ(p.handedOverTo(), "mainmenu");
    // These are the places a name taken literally would reach: "../EVIL" lies in the parent
    // folder, and a system call that ends its string at the NUL would see just "LISTS".
    EXPECT_FALSE(std::filesystem::exists(p.dir.path().parent_path() / "EVIL.m"));
    EXPECT_FALSE(std::filesystem::exists(p.dir.path() / "LISTS"));
  }
}

// The error report names the file with its control bytes escaped, so a path from the table
// cannot retitle or reprogram the terminal.
TEST(Startup, TheErrorReportShowsControlBytesEscaped) {
  HeadlessPlatform p;
  MakeCurrent(p, "SMITH");
  FileTableEntry entry;
  entry.name = NormaliseListName("SMITH");
  entry.path.Set("\x1b]0;owned\x07/");  // a folder that is not there
  p.dir.Write("mfnames.mai", Bytes(entry.Encode()));
  ::testing::internal::CaptureStderr();
  // A missing folder is not a refused open, so there is no dialogue and no retry; the failure goes
  // to the error report with status 1.
  EXPECT_EQ(StartAndOpen(p, kFormletterProfile), 1);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
  // The escaped form must be present too, otherwise a report that dropped the name altogether
  // would pass.
  EXPECT_NE(report.find("\\x1b]0;owned\\x07/SMITH.m"), std::string::npos) << report;
}

TEST(Startup, StopMessageWaitsTheStoredMessageTime) {
  HeadlessPlatform p(10);
  p.dir.Write("setup.mai", Bytes(Colours(7, 1, 0, 5).Encode()));
  StartAndOpen(p, kFormletterProfile);
  // Five seconds are stored. The window from 4000 to 5199 ms leaves room for a wait that starts
  // partway through a second, yet shuts out the default of 3 seconds.
  EXPECT_GE(p.clock.nowMs(), 4000);
  EXPECT_LT(p.clock.nowMs(), 5200);
}

TEST(Startup, LowerCaseCurrentNameFindsTheUpperCaseEntryAndItsFiles) {
  HeadlessPlatform p;
  p.dir.Write("current.mai", "smith   ");
  // Registered first so that SMITH becomes the second entry; the expected tableRecord of 2 shows
  // that records count from 1.
  RegisterList(p, "JONES");
  RegisterList(p, "SMITH", "lists/", 3);
  StartupContext seen;
  EXPECT_EQ(StartAndOpen(p, kFormletterProfile, &seen), 0);
  EXPECT_EQ(p.handedOverTo(), "done");
  EXPECT_EQ(seen.currentName, "SMITH");
  EXPECT_EQ(seen.currentPath, "lists/");
  EXPECT_EQ(seen.tableRecord, 2);
  // The context was copied after the list was opened, so the label is the list's and no longer
  // that of the table lookup.
  EXPECT_EQ(seen.openLabel, "SMITH");
  EXPECT_EQ(seen.userFields[0].fieldName.Trimmed(), "Region");
}

TEST(Startup, ListPathsWrittenOnDosNameFoldersOfTheWorkingDirectory) {
  struct Case {
    const char* stored;
    const char* file;
  } cases[] = {{"", "SMITH.m"},
               {"lists/", "lists/SMITH.m"},
               {"C:\\LISTS\\", "C/LISTS/SMITH.m"},
               {"d:lists\\", "d/lists/SMITH.m"},
               {"..\\other\\", "../other/SMITH.m"}};
  for (const Case& c : cases) {
    HeadlessPlatform p;
    MakeCurrent(p, "SMITH");
    RegisterList(p, "SMITH", "", 1);
    // The list is registered with an empty path and the path is patched into its entry afterwards,
    // so the stored text reaches the table exactly as the case spells it.
    FileTableEntry entry =
        FileTableEntry::Decode(std::span<const std::uint8_t, FileTableEntry::kSize>(
            reinterpret_cast<const std::uint8_t*>(p.dir.Read("mfnames.mai").data()),
            FileTableEntry::kSize));
    entry.path.Set(c.stored);
    p.dir.Write("mfnames.mai", Bytes(entry.Encode()));
    std::string name;
    // Only the name is built and no list file is opened, so the folders need not exist.
    p.Run(kDiskoutProfile, [&](Session& s) {
      s.Start();
      name = s.ListFileName(".m");
    });
    EXPECT_EQ(name, c.file) << c.stored;
  }
}

TEST(Startup, NameLongerThanEightIsLookedUpByItsFirstEight) {
  HeadlessPlatform p;
  RegisterList(p, "LONGNAME");
  // The first eight bytes, "longname", are the record; they match the entry once put in upper
  // case.
  p.dir.Write("current.mai", "longnamex");  // a 9th byte is past the record
  StartupContext seen;
  StartAndOpen(p, kDiskoutProfile, &seen);
  EXPECT_EQ(p.handedOverTo(), "done");
  EXPECT_EQ(seen.currentName, "LONGNAME");
}

TEST(Startup, CaseVariantListFileIsFound) {
  HeadlessPlatform p;
  MakeCurrent(p, "SMITH");
  RegisterList(p, "SMITH", "", 0);
  // Removes the empty file that registration made, leaving only the differently spelled one. Had
  // start-up created SMITH.m anew, it would be empty and placenorm's empty check would stop the
  // run.
  std::filesystem::remove(p.dir.path() / "SMITH.m");
  MailRecord record;
  p.dir.Write("smith.M", Bytes(record.Encode()));
  StartAndOpen(p, kPlacenormProfile);
  EXPECT_EQ(p.handedOverTo(), "done");  // not empty: the existing file was opened
  EXPECT_FALSE(p.dir.Exists("SMITH.m"));
}

// Leaves the list as a rewriter killed inside its write leaves it: the first ten bytes of
// every record changed, the kill 20 records and 5 bytes into the list's write, and the
// journal of the batch beside it.
void KillRewriteOf(HeadlessPlatform& p, const std::string& name, int records) {
  // The rewrite runs in a child because the planned kill ends the whole process; the files it
  // leaves behind are what the parent then works on.
  const pid_t child = ::fork();
  if (child == 0) {
    // The limit counts the bytes written to both files. For 50 records the journal takes 512 + 12
    // + 49 * 13 = 1161 bytes: the first entry is 1 + 1 + 10, the later ones 2 + 1 + 10. Then 20 *
    // 230 + 5 = 4605 bytes of the list follow, 5766 in all. A change to the journal's layout or
    // the record size moves the point of the kill.
    FaultPlan plan;
    // The journal: its header, then an entry per record (its distance from the entry
    // before, 0 then 230, in one byte or two; its length; the ten old bytes).
    plan.writeLimit = 512 + 12 + (records - 1) * 13 + 20 * MailRecord::kSize + 5;
    plan.killAtWriteLimit = true;
    LocalFileSystem disk(p.dir.path().string());
    FaultInjectingFileSystem files(disk);
    files.SetFaultPlan(&plan);
    RecordFile list = files.OpenRecords(name, MailRecord::kSize, OpenMode::kLocked);
    RollbackJournal journal(files, list);
    std::vector<std::uint8_t> before(static_cast<std::size_t>(records) * MailRecord::kSize);
    list.ReadBlock(1, records, before);
    std::vector<std::uint8_t> after = before;
    for (int i = 0; i < records; ++i) std::fill_n(after.begin() + i * MailRecord::kSize, 10, '#');
    // The kill is expected inside this call. Reaching the exit below means that it did not happen,
    // and the parent then sees a normal end.
    journal.Overwrite(1, before, after);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // This assertion leaves only the helper, not the test that called it, so callers check the
  // damage for themselves.
  ASSERT_TRUE(WIFSIGNALED(status));
}

// The list opened at start-up, locked or shared, is whole again first: the stopped batch
// is rolled back and its journal removed.
TEST(Startup, OpeningAListRollsBackAStoppedRewrite) {
  // A shared reader is covered as well, since it would otherwise read records that are half old
  // and half new.
  for (const OpenMode mode : {OpenMode::kLocked, OpenMode::kShared}) {
    HeadlessPlatform p;
    MakeCurrent(p, "SMITH");
    RegisterList(p, "SMITH", "", 50);
    const std::string old = p.dir.Read("SMITH.m");
    KillRewriteOf(p, "SMITH.m", 50);
    // Proves that the list is damaged and the journal present beforehand; without this the test
    // could pass with nothing to roll back.
    ASSERT_NE(p.dir.Read("SMITH.m"), old);
    ASSERT_TRUE(p.dir.Exists("SMITH.m-journal"));
    std::string seen;
    p.Run(kEncinProfile, [&](Session& s) {
      s.Start();
      // OpenListFile always locks, so the shared case goes through Open and gives the label
      // itself.
      const RecordFile mail = mode == OpenMode::kLocked
                                  ? s.OpenListFile(".m", MailRecord::kSize)
                                  : s.Open("SMITH.m", MailRecord::kSize, mode, "SMITH");
      std::vector<std::uint8_t> bytes(old.size());
      mail.ReadBlock(1, 50, bytes);
      seen.assign(bytes.begin(), bytes.end());
      HandOver("done");
    });
    // Shows that the body ran to its end, so the bytes compared next were really read.
    EXPECT_EQ(p.handedOverTo(), "done");
    EXPECT_EQ(seen, old);
    EXPECT_FALSE(p.dir.Exists("SMITH.m-journal"));
  }
}

TEST(ReadScreenSettings, VariantsAndDefaults) {
  struct Case {
    const char* name;
    std::string file;
    WithoutColours withoutColours;
    // Background times 16 plus foreground: 14 on 1 gives 0x1E and 15 on 4 gives 0x4F. It is 7 when
    // no colours are set, even where the console keeps its own.
    int attribute;
    // Taken from the record even when its colours are all 0, as the 4 in those cases shows; the
    // default of 3 remains only when there is no whole record.
    int seconds;
    int consoleFg, consoleBg;  // console colours afterwards (they start at 2 on 5)
  } cases[] = {
      {"missing file, console kept", "", WithoutColours::kKeepConsole, 7, 3, 2, 5},
      {"missing file, white on black", "", WithoutColours::kWhiteOnBlack, 7, 3, 7, 0},
      {"all colours 0, console kept", Bytes(Colours(0, 0, 0, 4).Encode()),
       WithoutColours::kKeepConsole, 7, 4, 2, 5},
      {"all colours 0, white on black", Bytes(Colours(0, 0, 0, 4).Encode()),
       WithoutColours::kWhiteOnBlack, 7, 4, 7, 0},
      {"colours set", Bytes(Colours(14, 1, 3, 9).Encode()), WithoutColours::kKeepConsole, 0x1E, 9,
       14, 1},
      {"seconds taken unchecked", Bytes(Colours(15, 4, 0, -2).Encode()),
       WithoutColours::kWhiteOnBlack, 0x4F, -2, 15, 4},
      {"short file holds no record", std::string(100, '\x07'), WithoutColours::kWhiteOnBlack, 7, 3,
       7, 0},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    // An empty string stands for no file at all, so these cases also cover its creation.
    if (!c.file.empty()) p.dir.Write("setup.mai", c.file);
    StartupContext seen;
    p.Run(kCombineProfile, [&](Session& s) {
      // Starts from a pair that is neither the default nor a stored one, so colours that were kept
      // can be told from colours that were set.
      s.ui().SetColours(2, 5, 0);
      s.ReadScreenSettings(c.withoutColours);
      seen = s.context();
      EXPECT_EQ(s.ui().screen().foreground(), c.consoleFg) << c.name;
      EXPECT_EQ(s.ui().screen().background(), c.consoleBg) << c.name;
    });
    EXPECT_EQ(seen.screenAttribute, c.attribute) << c.name;
    EXPECT_EQ(seen.messageSeconds, c.seconds) << c.name;
    EXPECT_TRUE(p.dir.Exists("setup.mai")) << c.name;
  }
}

TEST(FileInUseDialogue, OtherKeysBeepTRetriesWithTheScreenRestoredMHandsOver) {
  HeadlessPlatform p;
  MakeCurrent(p, "smith");
  RegisterList(p, "SMITH");
  // Held through a pointer so that a scripted step can let go of the lock while the dialogue is
  // up. The lock has to conflict within one process for this to work.
  auto holder = std::make_unique<RecordFile>(
      p.files.OpenRecords("SMITH.m", MailRecord::kSize, OpenMode::kLocked));
  std::vector<std::string> before, during;
  int cursorRow = 0, cursorCol = 0;
  // The order matters: x is refused and leaves the dialogue standing, the frame is captured, the
  // lock is released, and only then does t retry. With the lock still held, the retry would bring
  // the dialogue back.
  p.console.Type("x")
      .Then([&] { during = p.console.lastFrame(); })
      .Then([&] { holder.reset(); })
      .Type("t");
  const int status = p.Run(kFormletterProfile, [&](Session& s) {
    s.Start();
    s.ui().PrintAt(2, 3, "a screen before the dialogue");
    // Parks the cursor away from the text just printed, so its return to row 8, column 9 can come
    // only from the restore.
    s.ui().screen().Locate(8, 9);
    before = test_support::ScreenRows(s.ui().screen());
    RecordFile mail = s.OpenListFile(".m", MailRecord::kSize);
    EXPECT_EQ(test_support::ScreenRows(s.ui().screen()), before);
    cursorRow = s.ui().screen().cursorRow();
    cursorCol = s.ui().screen().cursorCol();
    HandOver("done");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(p.handedOverTo(), "done");
  // Stops here when no full frame was captured, because the checks below index its rows.
  ASSERT_EQ(during.size(), 25u);
  using test_support::CellsText;
  // Four blanks, 33 characters of text, 32 blanks and the border fill the 70 cells from column 6,
  // which puts the right edge at column 75, in line with the corner checked on row 21.
  EXPECT_EQ(CellsText(during, 17, 6, 70),
            "    The file SMITH is already in use." + std::string(32, ' ') + "║");
  EXPECT_EQ(CellsText(during, 19, 10, 61),
            "Press T to try access again, or M to return to menu (T/M)... ");
  EXPECT_EQ(CellsText(during, 15, 5, 3), "╔══");
  EXPECT_EQ(CellsText(during, 21, 5, 3), "╚══");
  EXPECT_EQ(CellsText(during, 21, 73, 4), "══╝ ");
  EXPECT_EQ(p.console.bells(), 2);  // the error tone, then the beep for x
  EXPECT_EQ(cursorRow, 8);
  EXPECT_EQ(cursorCol, 9);

  HeadlessPlatform q;
  MakeCurrent(q, "SMITH");
  RegisterList(q, "SMITH");
  // Stays locked until the test ends, so M is the only way out of the dialogue.
  RecordFile held = q.files.OpenRecords("SMITH.m", MailRecord::kSize, OpenMode::kLocked);
  q.console.Type("M");
  StartAndOpen(q, kPlacenormProfile);
  EXPECT_EQ(q.handedOverTo(), "mainmenu");  // not placenorm's start-up target
}

// Another process holds a file; the dialogue shows its label, T after the holder ends
// goes on. Shared against locked and locked against locked, as two programs meet.
TEST(FileInUseDialogue, TwoRealProcesses) {
  struct Case {
    const char* name;
    const char* file;
    std::size_t length;
    OpenMode holderMode;
    const char* label;
  } cases[] = {
      {"a set-up writer holds setup.mai", "setup.mai", SetupRecord::kSize, OpenMode::kLocked,
       "SETUP"},
      {"another program holds the list", "SMITH.m", MailRecord::kSize, OpenMode::kLocked, "SMITH"},
      {"a reader holds the list shared", "SMITH.m", MailRecord::kSize, OpenMode::kShared, "SMITH"},
  };
  // In the setup.mai case the dialogue appears while Start reads the colours, before the current
  // list is looked up; in the other two it appears when the list is opened.
  for (const Case& c : cases) {
    HeadlessPlatform p;
    MakeCurrent(p, "SMITH");
    RegisterList(p, "SMITH");
    // The file is a local of the other process, so its lock lasts as long as hold() is waiting. A
    // hold that reports false ends with 3, which the check on Release turns into a test failure.
    test_support::HoldingProcess holder([&](const std::function<bool()>& hold) {
      LocalFileSystem files(p.dir.path().string());
      RecordFile file = files.OpenRecords(c.file, c.length, c.holderMode);
      return hold() ? 0 : 3;
    });
    std::string dialogue;
    // The holder must be gone before T is read, otherwise the retry is refused again with no key
    // left to answer it.
    p.console.Then([&] { dialogue = p.Cells(17, 10, 40); })
        .Then([&] { EXPECT_EQ(holder.Release(), 0) << c.name; })
        .Type("T");
    EXPECT_EQ(StartAndOpen(p, kDiskoutProfile), 0) << c.name;
    EXPECT_EQ(p.handedOverTo(), "done") << c.name;
    // The fixed words take 28 of the 40 cells, 9 before the label and 19 after it; a five-letter
    // label leaves 7 blanks.
    EXPECT_EQ(dialogue, "The file " + std::string(c.label) + " is already in use." +
                            std::string(40 - 28 - std::string(c.label).size(), ' '))
        << c.name;
  }
}

TEST(RunProgram, FailureReportsAndOtherwiseHooks) {
  HeadlessPlatform p;
  p.console.Type("k");
  // No hook is passed, so the runner reports the failure itself and starts no other program.
  const int status = p.Run(kCombineProfile, [](Session& s) {
    s.ui().PrintAt(3, 3, "work");
    throw FileError("SMITH.m", 28, "SMITH.m: No space left on device");
  });
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(p.launcher.started.empty());
  EXPECT_EQ(p.Row(3), "");  // the screen is cleared before the report
  EXPECT_EQ(p.console.bells(), 1);

  HeadlessPlatform q;
  std::string seen;
  // With a hook the failure is the program's own to answer: it receives the exception and, by
  // handing over, decides what runs next.
  q.Run(
      kDiskoutProfile, [](Session&) { throw FileError("A/FILE1.FXD", 2, "missing"); },
      [&](Session& s, const std::exception& e) {
        seen = e.what();
        EXPECT_EQ(q.console.bells(), 1);  // the error tone came first
        s.ui().ClearScreen();
        HandOver("utility");
      });
  EXPECT_NE(seen.find("A/FILE1.FXD"), std::string::npos) << seen;
  EXPECT_EQ(q.handedOverTo(), "utility");
}

TEST(RunProgram, CtrlCEndsWithoutHandOver) {
  HeadlessPlatform p;
  // Pressed before the body runs, so the wait for a key meets it at once. 130 is the shell
  // convention of 128 plus the number of the interrupt signal, 2.
  p.console.PressCtrlC();
  EXPECT_EQ(p.Run(kCombineProfile, [](Session& s) { s.ui().WaitKey(); }), 130);
  EXPECT_TRUE(p.launcher.started.empty());
}

}  // namespace
}  // namespace brightpost
