#include "combine/combine.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/testing/bytes.h"
#include "common/testing/frame_log.h"
#include "common/testing/headless_platform.h"

namespace brightpost::combine {
namespace {

using test_support::CellsText;
using test_support::FrameLog;
using test_support::HeadlessPlatform;
using test_support::JoinRows;

using test_support::Bytes;

// A combine run on a headless platform, its frames logged.
struct Bench {
  HeadlessPlatform p;
  FrameLog log{p.console};
  Platform platform{log, p.clock, p.files, p.launcher};

  HeadlessConsole& keys() { return p.console; }
  int Run() { return RunProgram(platform, kCombineProfile, &combine::Run); }
  // The three names, each ended with Enter.
  HeadlessConsole& Names(std::string_view first, std::string_view second,
                         std::string_view created) {
    return keys().Type(first).Press(kEnter).Type(second).Press(kEnter).Type(created).Press(kEnter);
  }
  std::string Cells(int row, int col, int length) const { return p.Cells(row, col, length); }
};

MailRecord Person(char status, std::string_view last, int userRecord, int indexBase) {
  MailRecord r;
  r.status = status;
  r.company = "Company of " + std::string(last);
  r.firstName = "Pat";
  r.lastName = last;
  r.address1 = "1 Main St";
  r.city = "Dayton";
  r.state = "OH";
  r.zip = "45402";
  r.selectCodes = "AB";
  r.phone = "555-0100";
  r.date = MbfSingle::FromWhole(920101);
  r.userFieldsRecNo = MbfSingle::FromWhole(userRecord);
  r.numeric = MbfSingle::FromWhole(3);
  r.dataLine = "line";
  r.carrierRoute = "R002";
  for (int i = 0; i < 6; ++i) {
    r.indexWords[static_cast<std::size_t>(i)] = MbfSingle::FromWhole(indexBase + i);
  }
  return r;
}

std::string Encode(const std::vector<MailRecord>& records) {
  std::string bytes;
  for (const MailRecord& r : records) bytes += Bytes(r.Encode());
  return bytes;
}

FileTableEntry Entry(std::string_view name, std::string_view path, std::uint8_t seed) {
  FileTableEntry entry;
  entry.name = NormaliseListName(name);
  entry.path = path;
  for (std::size_t i = 0; i < entry.carriedSettings.size(); ++i) {
    entry.carriedSettings[i] = static_cast<std::uint8_t>(seed + i);
  }
  entry.userFields[0] = UserFieldDef{'C', TextField<15>("Region"), 10};
  entry.userFields[1] = UserFieldDef{'D', TextField<15>("Joined"), 6};
  return entry;
}

void AddEntry(HeadlessPlatform& p, const FileTableEntry& entry) {
  p.dir.Write("mfnames.mai", p.dir.Read("mfnames.mai") + Bytes(entry.Encode()));
}

void WriteFile(HeadlessPlatform& p, const std::string& name, const std::string& bytes) {
  const auto parent = std::filesystem::path(name).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(p.dir.path() / parent);
  p.dir.Write(name, bytes);
}

// The fixture most tests use: SMITH in LISTS/ (stored with a DOS path), JONES in the
// working directory, OTHER current.
struct TwoLists {
  std::vector<MailRecord> smith = {
      Person(' ', "Adams", 4, 100),
      Person('D', "Baker", 9, 200),
      Person(' ', "Clark", 0, 300),
      Person('n', "Davis", 12, 400),
  };
  std::vector<MailRecord> jones = {
      Person('D', "Evans", 1, 500), Person(' ', "Ford", 2, 600),  Person(' ', "Grant", 0, 700),
      Person('D', "Hayes", 5, 800), Person('n', "Irwin", 6, 900),
  };
  FileTableEntry smithEntry = Entry("SMITH", "LISTS\\", 10);
  FileTableEntry jonesEntry = Entry("JONES", "", 90);

  void WriteTo(HeadlessPlatform& p) const {
    AddEntry(p, Entry("OTHER", "", 50));
    AddEntry(p, smithEntry);
    AddEntry(p, jonesEntry);
    p.dir.Write("current.mai", "OTHER   ");
    WriteFile(p, "LISTS/SMITH.M", Encode(smith));
    WriteFile(p, "LISTS/SMITH.K1", "first index");
    WriteFile(p, "LISTS/smith.del", std::string("\x01\x00\x02\x00", 4));
    WriteFile(p, "JONES.M", Encode(jones));
    WriteFile(p, "JONES.K2", "not copied: JONES is the second list");
  }
};

// The new data file as the merge must build it, computed through the record codec.
std::string ExpectedMerge(const std::vector<MailRecord>& first,
                          const std::vector<MailRecord>& second) {
  std::vector<MailRecord> merged;
  for (MailRecord r : first) {
    if (!r.IsDeleted()) r.userFieldsRecNo = MbfSingle{};
    merged.push_back(r);
  }
  for (MailRecord r : second) {
    if (r.IsDeleted()) continue;
    r.status = ' ';
    r.userFieldsRecNo = MbfSingle{};
    r.indexWords = {};
    merged.push_back(r);
  }
  return Encode(merged);
}

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
const std::string kFill8 = "▬▬▬▬▬▬▬▬";

TEST(CombineNameScreen, LayoutAndColours) {
  Bench b;
  SetupRecord setup;
  setup.foreground = 14;
  setup.background = 1;
  setup.border = 0;
  setup.messageSeconds = 2;
  b.p.dir.Write("setup.mai", Bytes(setup.Encode()));
  b.keys().Press(kEsc);
  EXPECT_EQ(b.Run(), 0);
  EXPECT_EQ(b.p.handedOverTo(), "mainmenu");

  const std::string side = "║";
  EXPECT_EQ(
      b.p.Row(3), "  ╔" + [] {
        std::string s;
        for (int i = 0; i < 66; ++i) s += "═";
        return s;
      }() + "╗");
  EXPECT_EQ(b.p.Row(5), "  " + side + Blanks(6) + "Enter name of first file to be merged►......" +
                            kFill8 + Blanks(8) + side);
  EXPECT_EQ(b.p.Row(7), "  " + side + Blanks(6) + "Enter name of second file to be merged►....." +
                            kFill8 + Blanks(8) + side);
  EXPECT_EQ(b.p.Row(9), "  " + side + Blanks(6) + "Enter name of the new file to be created►..." +
                            kFill8 + Blanks(8) + side);
  EXPECT_EQ(b.Cells(11, 3, 1), "╚");
  EXPECT_EQ(b.Cells(11, 70, 1), "╝");
  EXPECT_EQ(b.p.Row(12), Blanks(54) + "(Esc: Exit)");
  // The box in screenAttribute, the texts in the console colours (yellow on blue).
  EXPECT_EQ(b.log.last.At(3, 3).attr, 1 * 16 + 14);
  EXPECT_EQ(b.log.last.At(5, 10).attr, 1 * 16 + 14);
  EXPECT_EQ(b.log.last.cursorRow(), 5);
  EXPECT_EQ(b.log.last.cursorCol(), 54);
}

// An empty entry or Esc in any field leaves for the main menu; nothing is created.
TEST(CombineNameScreen, EmptyEntryOrEscInAnyFieldHandsOver) {
  for (int field = 0; field < 3; ++field) {
    for (const bool esc : {false, true}) {
      SCOPED_TRACE("field " + std::to_string(field + 1) + (esc ? " Esc" : " empty"));
      Bench b;
      TwoLists().WriteTo(b.p);
      const std::string table = b.p.dir.Read("mfnames.mai");
      const char* names[] = {"SMITH", "JONES"};
      for (int i = 0; i < field; ++i) b.keys().Type(names[i]).Press(kEnter);
      if (esc) {
        b.keys().Type("AB").Press(kEsc);
      } else {
        b.keys().Press(kEnter);
      }
      EXPECT_EQ(b.Run(), 0);
      EXPECT_EQ(b.p.handedOverTo(), "mainmenu");
      EXPECT_TRUE(b.keys().ScriptEmpty());
      EXPECT_EQ(b.p.dir.Read("mfnames.mai"), table);
      EXPECT_EQ(b.p.dir.Read("current.mai"), "OTHER   ");
    }
  }
}

// A name with any character but letters and digits: the message one row below the field,
// 15 columns left of it, then blanked, and the same field edited again, empty.
TEST(CombineNameScreen, InvalidNameIsRefusedBelowItsField) {
  const char* invalid[] = {"AB-C", "A B", " AB", "SM.TH", "X_1"};
  for (int field = 0; field < 3; ++field) {
    for (const char* name : invalid) {
      SCOPED_TRACE("field " + std::to_string(field + 1) + " '" + name + "'");
      Bench b;
      const char* valid[] = {"SMITH", "JONES"};
      for (int i = 0; i < field; ++i) b.keys().Type(valid[i]).Press(kEnter);
      std::vector<std::string> after;
      b.keys().Type(name).Press(kEnter).Then([&] { after = b.p.frame(); }).Press(kEsc);
      b.Run();
      const int row = 5 + 2 * field;
      EXPECT_TRUE(b.log.Showed(row + 1, 39, "<<< Invalid File Name >>>")) << b.log.Dump();
      EXPECT_EQ(CellsText(after, row + 1, 39, 30), Blanks(30)) << JoinRows(after);
      EXPECT_EQ(CellsText(after, row, 54, 8), kFill8) << JoinRows(after);
      EXPECT_EQ(b.p.handedOverTo(), "mainmenu");
    }
  }
}

// Up goes back one field keeping what was typed; Up in the first field beeps and edits it
// again. The names kept are the ones merged.
TEST(CombineNameScreen, UpMovesBackAndKeepsTheEntries) {
  Bench b;
  TwoLists lists;
  lists.WriteTo(b.p);
  int bellsBefore = -1;
  int bellsAfter = -1;
  std::vector<std::string> backInFirst;
  b.keys()
      .Type("SMITH")
      .Press(kEnter)
      .Type("JONES")
      .Press(kUp)
      .Then([&] {
        backInFirst = b.p.frame();
        bellsBefore = b.p.console.bells();
      })
      .Press(kUp)
      .Then([&] { bellsAfter = b.p.console.bells(); })
      .Press(kEnter)  // SMITH kept
      .Press(kEnter)  // JONES kept
      .Type("MIX")
      .Press(kUp)
      .Press(kEnter)   // JONES again
      .Press(kEnter)   // MIX kept
      .Press(kEnter);  // the closing screen's key
  EXPECT_EQ(b.Run(), 0) << b.log.Dump();
  EXPECT_EQ(CellsText(backInFirst, 5, 54, 8), "SMITH▬▬▬");
  EXPECT_EQ(CellsText(backInFirst, 7, 54, 8), "JONES▬▬▬");
  EXPECT_EQ(b.log.last.cursorRow(), 12);
  EXPECT_EQ(bellsAfter, bellsBefore + 1);
  const std::string merged = "SMITH and JONES have been merged into MIX.";
  EXPECT_EQ(b.Cells(5, 7, static_cast<int>(merged.size())), merged);
  EXPECT_EQ(b.p.dir.Read("MIX.m"), ExpectedMerge(lists.smith, lists.jones));
}

// The four checks in order, each with its message at (5, 10), then the name screen again
// with every field empty. Nothing is written.
TEST(CombineChecks, EachRefusalAndItsMessage) {
  const struct {
    const char* first;
    const char* second;
    const char* created;
    const char* message;
  } cases[] = {
      {"NOPE", "JONES", "NEWL", "The first file does not exist."},
      {"NOPE", "NOPE2", "SMITH", "The first file does not exist."},
      {"SMITH", "NOPE", "NEWL", "The second file does not exist."},
      {"SMITH", "NOPE", "JONES", "The second file does not exist."},
      {"SMITH", "JONES", "Other", "The new file, Other, already exists."},
      {"SMITH", "SMITH", "JONES", "The new file, JONES, already exists."},
      {"SMITH", "smith", "NEWL", "The first and second files are the same."},
      {"jones", "JONES", "NEWL", "The first and second files are the same."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second + " " + c.created);
    Bench b;
    TwoLists().WriteTo(b.p);
    const std::string table = b.p.dir.Read("mfnames.mai");
    std::vector<std::string> again;
    b.Names(c.first, c.second, c.created).Then([&] { again = b.p.frame(); }).Press(kEsc);
    const std::int64_t before = b.p.clock.nowMs();
    b.Run();
    EXPECT_TRUE(b.log.Showed(5, 10, c.message)) << b.log.Dump();
    EXPECT_GE(b.p.clock.nowMs() - before, 2000);  // the message time (3 s by default)
    for (const int row : {5, 7, 9}) EXPECT_EQ(CellsText(again, row, 54, 8), kFill8) << row;
    EXPECT_EQ(b.p.dir.Read("mfnames.mai"), table);
    EXPECT_EQ(b.p.dir.Read("current.mai"), "OTHER   ");
    EXPECT_FALSE(b.p.dir.Exists("NEWL.m"));
    EXPECT_FALSE(b.p.dir.Exists("Other.m"));
  }
}

// A new name already in the table is refused even when no data file of it exists.
TEST(CombineChecks, NewNameInTheTableWithoutFilesIsRefused) {
  Bench b;
  TwoLists().WriteTo(b.p);
  ASSERT_FALSE(b.p.dir.Exists("OTHER.M"));
  b.Names("SMITH", "JONES", "other").Press(kEsc);
  b.Run();
  EXPECT_TRUE(b.log.Showed(5, 10, "The new file, other, already exists."));
}

// The whole merge: the new .m byte-exact, the companions copied (only those present),
// the new table entry, current.mai, the screens, the sources untouched, and the new list
// opening as the current file in a program of the current mail file.
TEST(CombineMerge, BuildsRegistersAndMakesCurrent) {
  Bench b;
  TwoLists lists;
  lists.WriteTo(b.p);
  const std::string smithData = b.p.dir.Read("LISTS/SMITH.M");
  const std::string jonesData = b.p.dir.Read("JONES.M");
  const std::string tableBefore = b.p.dir.Read("mfnames.mai");
  std::vector<std::string> closing;
  b.Names("smith", "Jones", "Combo").Then([&] { closing = b.p.frame(); }).Press(Key::Char('x'));
  EXPECT_EQ(b.Run(), 0) << b.log.Dump();
  EXPECT_EQ(b.p.handedOverTo(), "mainmenu");
  EXPECT_TRUE(b.keys().ScriptEmpty());

  // Files named from the new name as typed, in the working directory.
  EXPECT_EQ(b.p.dir.Read("Combo.m"), ExpectedMerge(lists.smith, lists.jones));
  EXPECT_EQ(b.p.dir.Read("Combo.m").size(), (4u + 3u) * MailRecord::kSize);
  EXPECT_EQ(b.p.dir.Read("Combo.k1"), "first index");
  EXPECT_EQ(b.p.dir.Read("Combo.del"), std::string("\x01\x00\x02\x00", 4));
  EXPECT_FALSE(b.p.dir.Exists("Combo.k2"));
  EXPECT_FALSE(b.p.dir.Exists("Combo.um"));

  // The sources are never written.
  EXPECT_EQ(b.p.dir.Read("LISTS/SMITH.M"), smithData);
  EXPECT_EQ(b.p.dir.Read("JONES.M"), jonesData);

  // The table: the old entries as they were, then a copy of SMITH's as COMBO, no path.
  const std::string table = b.p.dir.Read("mfnames.mai");
  ASSERT_EQ(table.size(), tableBefore.size() + FileTableEntry::kSize);
  EXPECT_EQ(table.substr(0, tableBefore.size()), tableBefore);
  FileTableEntry expected = lists.smithEntry;
  expected.name = "COMBO";
  expected.path = TextField<30>();
  EXPECT_EQ(table.substr(tableBefore.size()), Bytes(expected.Encode()));
  EXPECT_EQ(b.p.dir.Read("current.mai"), "COMBO   ");

  // The screens.
  EXPECT_TRUE(b.log.Showed(5, 10, "Please wait during setup...")) << b.log.Dump();
  EXPECT_TRUE(b.log.Showed(5, 10, "Now merging smith and Jones...")) << b.log.Dump();
  EXPECT_TRUE(b.log.Showed(3, 5, "╔")) << b.log.Dump();
  EXPECT_TRUE(b.log.Showed(7, 75, "╝")) << b.log.Dump();
  const char* lines[] = {
      "smith and Jones have been merged into Combo.",
      "Combo is now the current file. Some records will be",
      "unindexed in this new file. If you want to index the",
      "unindexed records, run the reindex program found on the",
      "utilities menu. Also, only the main data files have been",
      "merged. The user defined file (fields) have not been merged.",
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(CellsText(closing, 5 + i, 7, static_cast<int>(std::string(lines[i]).size())),
              lines[i])
        << JoinRows(closing);
  }
  EXPECT_EQ(CellsText(closing, 12, 7, 39), "Press any key to return to main menu...");
  EXPECT_EQ(CellsText(closing, 3, 3, 1), "╔");
  EXPECT_EQ(CellsText(closing, 14, 70, 1), "╝");
  EXPECT_TRUE(b.log.last.cursorVisible());

  // The new list is the current file for the other programs.
  std::int64_t records = -1;
  b.p.Run(kFormletterProfile, [&](Session& s) {
    s.Start();
    RecordFile mail = s.OpenListFile(".m", MailRecord::kSize);
    records = mail.RecordCount();
    EXPECT_EQ(s.context().currentPath, "");
    EXPECT_EQ(s.context().userFields, lists.smithEntry.userFields);
  });
  EXPECT_EQ(records, 7);
}

// Letter case: a new name whose files exist in another case replaces those files rather
// than adding a second set; a lower-case first name finds its upper-case entry and files.
TEST(CombineMerge, FileNamesAreMatchedWithoutRegardToCase) {
  Bench b;
  TwoLists lists;
  lists.WriteTo(b.p);
  b.p.dir.Write("COMBO.M", "stale data of a list that is gone");
  b.p.dir.Write("combo.K1", "stale index");
  b.Names("Smith", "jones", "Combo").Press(kEnter);
  EXPECT_EQ(b.Run(), 0) << b.log.Dump();
  EXPECT_EQ(b.p.dir.Read("COMBO.M"), ExpectedMerge(lists.smith, lists.jones));
  EXPECT_EQ(b.p.dir.Read("combo.K1"), "first index");
  EXPECT_FALSE(b.p.dir.Exists("Combo.m"));
  EXPECT_FALSE(b.p.dir.Exists("Combo.k1"));
}

// A first list without a data file has no records: the new list holds only the second
// list's records, even where a file of the new name held something.
TEST(CombineMerge, FirstListWithoutDataFile) {
  Bench b;
  TwoLists lists;
  lists.WriteTo(b.p);
  std::filesystem::remove(b.p.dir.path() / "LISTS/SMITH.M");
  b.p.dir.Write("NEWL.m", Encode({Person(' ', "Stale", 3, 1)}));
  b.Names("SMITH", "JONES", "NEWL").Press(kEnter);
  EXPECT_EQ(b.Run(), 0) << b.log.Dump();
  EXPECT_EQ(b.p.dir.Read("NEWL.m"), ExpectedMerge({}, lists.jones));
  EXPECT_EQ(b.p.dir.Read("NEWL.k1"), "first index");
  EXPECT_EQ(b.p.dir.Read("current.mai"), "NEWL    ");
}

// A file held by another program brings up the file-in-use dialogue with the name as
// typed; T, once it is free, carries on and the merge completes.
TEST(CombineMerge, HeldFileShowsTheDialogueAndTRetries) {
  const struct {
    const char* held;
    OpenMode mode;
    const char* label;
  } cases[] = {
      {"LISTS/SMITH.M", OpenMode::kLocked, "smith"},  // copied from
      {"NEWL.m", OpenMode::kLocked, "Newl"},          // copied onto
      {"JONES.M", OpenMode::kLocked, "Jones"},        // appended from
      // A reader of the table: the entry is appended under the write lock, so that two
      // merges ending at once cannot write their entries over each other.
      {"mfnames.mai", OpenMode::kShared, "MFNAMES"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    Bench b;
    TwoLists lists;
    lists.WriteTo(b.p);
    LocalFileSystem other(b.p.dir.path().string());
    std::optional<RecordFile> holder = other.OpenRecords(c.held, MailRecord::kSize, c.mode);
    const std::size_t tableSize = b.p.dir.Read("mfnames.mai").size();
    std::vector<std::string> dialogue;
    b.Names("smith", "Jones", "Newl")
        .Then([&] {
          dialogue = b.p.frame();
          holder.reset();
        })
        .Type("T")
        .Press(kEnter);
    EXPECT_EQ(b.Run(), 0) << b.log.Dump();
    EXPECT_EQ(CellsText(dialogue, 17, 10, 40),
              "The file " + std::string(c.label) + " is already in use." +
                  Blanks(40 - 28 - static_cast<int>(std::string(c.label).size())))
        << JoinRows(dialogue);
    // The new files carry the name as typed unless a file differing in case was there.
    EXPECT_EQ(b.p.dir.Read(b.p.files.Resolve("Newl.m")), ExpectedMerge(lists.smith, lists.jones));
    EXPECT_EQ(b.p.dir.Read("current.mai"), "NEWL    ");
    EXPECT_EQ(b.p.dir.Read("mfnames.mai").size(), tableSize + FileTableEntry::kSize);
  }
}

// A failure other than a refused open (a full disk while appending, an unreadable
// companion file while copying) ends in the error report; the table and current.mai are
// left as they were, and so are the sources.
TEST(CombineMerge, FailureLeavesTableAndCurrentFileUntouched) {
  const struct {
    const char* what;
    FaultPlan plan;
    const char* reported;
  } cases[] = {
      // The first list's 4 records go in; the second list's then meet a full disk.
      {"full disk", FaultPlan{"NEWL.m", 4 * 240 + 300, ENOSPC}, "No space left on device"},
      {"unreadable companion", FaultPlan{"SMITH.K1", -1, ENOSPC, 0, EIO}, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    TwoLists lists;
    lists.WriteTo(b.p);
    const std::string table = b.p.dir.Read("mfnames.mai");
    const std::string smithData = b.p.dir.Read("LISTS/SMITH.M");
    const std::string jonesData = b.p.dir.Read("JONES.M");
    FaultPlan plan = c.plan;
    b.p.files.SetFaultPlan(&plan);
    b.Names("SMITH", "JONES", "NEWL");
    ::testing::internal::CaptureStderr();
    const int status = b.Run();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << b.log.Dump();
    EXPECT_NE(report.find("combine: "), std::string::npos) << report;
    EXPECT_NE(report.find(c.reported), std::string::npos) << report;
    EXPECT_EQ(b.p.handedOverTo(), "");
    EXPECT_EQ(b.p.dir.Read("mfnames.mai"), table);
    EXPECT_EQ(b.p.dir.Read("current.mai"), "OTHER   ");
    EXPECT_EQ(b.p.dir.Read("LISTS/SMITH.M"), smithData);
    EXPECT_EQ(b.p.dir.Read("JONES.M"), jonesData);
    EXPECT_EQ(b.p.dir.Read("NEWL.m").size() % MailRecord::kSize, 0u);
  }
}

// A current.mai that cannot be written (a read-only bind mount when the test runs as root,
// whom file modes do not stop; the file's mode otherwise): the merge stops before any file
// is made, with the error report, and the table stays as it was.
TEST(CombineMerge, ACurrentFileThatCannotBeWrittenRegistersNothing) {
  Bench b;
  TwoLists lists;
  lists.WriteTo(b.p);
  const std::string table = b.p.dir.Read("mfnames.mai");
  const std::string current = b.p.dir.File("current.mai");
  bool mounted = false;
  if (::geteuid() == 0) {
    if (::mount(current.c_str(), current.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    }
    mounted = true;
    ASSERT_EQ(::mount(nullptr, current.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
              0)
        << std::strerror(errno);
  } else {
    ::chmod(current.c_str(), 0444);
  }
  b.Names("SMITH", "JONES", "NEWL");
  ::testing::internal::CaptureStderr();
  const int status = b.Run();
  const std::string report = ::testing::internal::GetCapturedStderr();
  if (mounted) ::umount(current.c_str());
  EXPECT_EQ(status, 1) << b.log.Dump();
  EXPECT_NE(report.find("current.mai"), std::string::npos) << report;
  EXPECT_EQ(b.p.dir.Read("mfnames.mai"), table);
  EXPECT_EQ(b.p.dir.Read("current.mai"), "OTHER   ");
  EXPECT_FALSE(b.p.dir.Exists("NEWL.m"));
}

// A first list whose folder is gone is an error, not an empty list.
TEST(CombineMerge, FirstListInAMissingFolderIsAnError) {
  Bench b;
  TwoLists lists;
  lists.smithEntry.path = "GONE\\";
  lists.WriteTo(b.p);
  const std::string table = b.p.dir.Read("mfnames.mai");
  b.Names("SMITH", "JONES", "NEWL");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(b.Run(), 1);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("GONE/SMITH.m: No such file or directory"), std::string::npos) << report;
  EXPECT_EQ(b.p.dir.Read("mfnames.mai"), table);
  EXPECT_EQ(b.p.dir.Read("current.mai"), "OTHER   ");
  EXPECT_FALSE(b.p.dir.Exists("NEWL.m"));
}

TEST(CombineNames, ValidListNames) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"A", true},
      {"smith", true},
      {"ABCDEFGH", true},
      {"Ab12cD9z", true},
      {"", false},
      {"ABCDEFGHI", false},
      {"AB-C", false},
      {"A B", false},
      {"\x81"
       "BC",
       false},
      {"A.M", false},
      {"Z}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidListName(c.name), c.valid) << "'" << c.name << "'";
}

}  // namespace
}  // namespace brightpost::combine
