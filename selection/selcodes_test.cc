/*
 * Checks the sort directly on tables and the editor through scripted keys, comparing snapshots of
 * the screen and the raw bytes of DEMO.sel. A test scripts its keys first and then calls Run,
 * which plays them inside EditSelectCodes and checks that the caller's screen comes back.
 * Snapshots are taken by steps of the script, as the editor's screen is gone once Run returns. A
 * stored table is 36 entries of 30 bytes, 1080 in all.
 */
#include "selection/selcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "selection/screen_test_support.h"

namespace brightpost::selection {
namespace {

using screen_test::Fill;
using screen_test::ScreenBench;
using screen_test::Snapshot;

// One stored entry: the code in bytes 0-9 and the description in bytes 10-29, each padded with
// blanks. Callers keep within 10 and 20 characters; a longer description would lengthen the entry.
std::string Entry(std::string_view code, std::string_view description) {
  std::string bytes(30, ' ');
  bytes.replace(0, code.size(), code);
  bytes.replace(10, description.size(), description);
  return bytes;
}

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

TEST(SelectCodeTableTest, SortPutsEmptyKeysLastAndMovesDescriptionsAlong) {
  struct Case {
    const char* name;
    SelectCodeSortKey key;
    std::vector<SelectCodeEntry> before;
    // Just the entries that have a key; the order of the empty-keyed ones behind them is not
    // fixed.
    std::vector<SelectCodeEntry> after;
  };
  const Case cases[] = {
      {"by code",
       SelectCodeSortKey::kCode,
       {{"C", "third"}, {"", "none 1"}, {"A", "first"}, {"", "none 2"}, {"B", "second"}},
       {{"A", "first"}, {"B", "second"}, {"C", "third"}}},
      {"by description, bytes: upper case first",
       SelectCodeSortKey::kDescription,
       {{"1", "apple"}, {"2", "Zebra"}, {"3", ""}, {"4", "Apple"}},
       {{"4", "Apple"}, {"2", "Zebra"}, {"1", "apple"}}},
      {"a leading part sorts first",
       SelectCodeSortKey::kCode,
       {{"ABC", ""}, {"AB", ""}, {"B", ""}, {"A", ""}},
       {{"A", ""}, {"AB", ""}, {"ABC", ""}, {"B", ""}}},
      {"a blank key counts as empty",
       SelectCodeSortKey::kCode,
       {{" ", "blank"}, {"Q", "q"}},
       {{"Q", "q"}}},
  };
  for (const Case& c : cases) {
    SelectCodeTable table;
    // The rest of the 36 entries stay empty and must sort behind these, so the gaps run over a
    // full table.
    std::copy(c.before.begin(), c.before.end(), table.begin());
    SortSelectCodes(table, c.key);
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(table[i], c.after[i]) << c.name << ", entry " << i + 1;
    }
    // Every entry is still there once, the empty-keyed ones with their descriptions.
    SelectCodeTable unsorted;
    std::copy(c.before.begin(), c.before.end(), unsorted.begin());
    const auto byBoth = [](const SelectCodeEntry& x, const SelectCodeEntry& y) {
      return std::tie(x.selCode, x.selDescription) < std::tie(y.selCode, y.selDescription);
    };
    // Both tables are put in one full order by code and description, so comparing them finds a
    // lost, doubled or mixed-up entry whatever order the sort left.
    std::sort(unsorted.begin(), unsorted.end(), byBoth);
    SelectCodeTable sorted = table;
    std::sort(sorted.begin(), sorted.end(), byBoth);
    EXPECT_EQ(sorted, unsorted) << c.name;
  }
}

// Adds a caller's screen to the bench: text and a cursor position that the editor must give back,
// whichever way it ends.
struct EditorBench : ScreenBench {
  void Run() {
    ui().PrintAt(1, 1, "caller's screen");
    ui().PrintAt(20, 30, "kept");
    ui().screen().Locate(9, 21);
    before.emplace(screen());
    EditSelectCodes(session, session.saveBuffer());
    const Snapshot after(screen());
    EXPECT_EQ(after.cells, before->cells) << "the caller's screen comes back";
    EXPECT_EQ(after.cursorRow, 9);
    EXPECT_EQ(after.cursorCol, 21);
  }
  std::string File() { return p.dir.Read("DEMO.sel"); }
  // Optional because the snapshot can be taken only once Run has drawn the caller's screen.
  std::optional<Snapshot> before;
};

TEST(SelectCodeEditorTest, NewTableShowsEmptyEntriesAndEscLeavesAnEmptyFile) {
  EditorBench bench;
  std::vector<Snapshot> shots;
  // The shot is taken as the editor waits for its first key. Esc then comes in description 1,
  // after code A has gone into the table but not into the file.
  bench.SnapshotInto(shots).Type("A").Press(kEnter).Type("Active").Press(kEsc);
  bench.Run();
  // Opening created the file; with no record written it has no bytes.
  ASSERT_TRUE(bench.p.dir.Exists("DEMO.sel"));
  EXPECT_EQ(bench.File(), "");
  const auto& rows = shots.at(0).rows;
  EXPECT_EQ(test_support::CellsText(rows, 3, 5, 39), "Select Code Definition Screen for DEMO.");
  EXPECT_EQ(test_support::CellsText(rows, 5, 5, 64),
            "Sel Code      Description              Sel Code      Description");
  const std::string templateRow =
      Fill(10) + "    " + Fill(20) + "     " + Fill(10) + "    " + Fill(20);
  EXPECT_EQ(test_support::CellsText(rows, 6, 5, 73), templateRow);
  EXPECT_EQ(test_support::CellsText(rows, 23, 5, 73), templateRow);
  EXPECT_EQ(test_support::CellsText(rows, 24, 5, 72),
            "F3-ClrScr  F7-Sel Code Sort  F8-Desc Sort  F10-Save  Esc-Exit w/o Saving");
  EXPECT_EQ(test_support::CellsText(rows, 2, 1, 2), "╔═");
  EXPECT_EQ(test_support::CellsText(rows, 25, 80, 1), "╝");
  EXPECT_EQ(test_support::CellsText(rows, 1, 1, 15), "caller's screen") << "row 1 is not cleared";
  EXPECT_EQ(shots[0].cursorRow, 6);
  EXPECT_EQ(shots[0].cursorCol, 5);
}

TEST(SelectCodeEditorTest, F10OnAnEmptyTableWritesBlanks) {
  EditorBench bench;
  bench.keys().Press(kF10);
  bench.Run();
  EXPECT_EQ(bench.File(), Blanks(1080));
}

TEST(SelectCodeEditorTest, CodesAreUpperCasedAndDescriptionsKeptAsTyped) {
  EditorBench bench;
  std::vector<Snapshot> shots;
  auto& k = bench.keys();
  k.Type("a").Press(kEnter).Type("Active buyers").Press(kEnter);
  k.Type("b").Press(kDown).Type("bad debt").Press(kEnter);
  // Fields 0 to 3 are done, so 33 more Enters lead from field 4 to field 37.
  k.Press(kEnter, 33);                              // through entries 3 to 18 and code 19
  k.Type("x9").Press(kEnter);                       // description 19: top of the right half
  bench.SnapshotInto(shots).Type("z").Press(kF10);  // a code typed then F10 is saved
  bench.Run();
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 6, 5, 1), "a")
      << "shown as typed until redrawn";
  std::string expected = Entry("A", "Active buyers") + Entry("B", "bad debt");
  // Entries 3 to 18 are blank, 19 and 20 filled, 21 to 36 blank: 2 + 16 + 2 + 16 = 36.
  expected += Blanks(30 * 16) + Entry("", "x9") + Entry("Z", "") + Blanks(30 * 16);
  EXPECT_EQ(bench.File(), expected);
}

TEST(SelectCodeEditorTest, UpWalksBackAndTheLastFieldHoldsTheCursor) {
  EditorBench bench;
  auto& k = bench.keys();
  k.Press(kUp);                                                  // code 1: error tone
  k.Type("c").Press(kEnter).Press(kUp).Type("d").Press(kEnter);  // code 1 again: D
  // From description 1, which is field 1, 70 Enters reach field 71, the last.
  k.Press(kEnter, 70).Type("last").Press(kEnter).Press(kEnter);  // description 36 stays
  // The cursor is back at the start of the same text and typing overwrites, so X replaces the l of
  // last.
  k.Type("X").Press(kF10);
  bench.Run();
  const std::string file = bench.File();
  ASSERT_EQ(file.size(), 1080u);
  EXPECT_EQ(file.substr(0, 30), Entry("D", ""));
  EXPECT_EQ(file.substr(1050, 30), Entry("", "Xast"));
  EXPECT_EQ(bench.bells(), 1);
}

TEST(SelectCodeEditorTest, F3F7AndF8ChangeOnlyTheScreenUntilF10) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string file;  // after the run
  };
  // Four used entries and 32 blank ones. F8 compares bytes, so Banana comes before apple.
  const std::string stored = Entry("C", "cherry") + Entry("", "none") + Entry("A", "apple") +
                             Entry("B", "Banana") + Blanks(30 * 32);
  const Case cases[] = {
      {"F3 then Esc", {kF3, kEsc}, stored},
      {"F7 then Esc", {kF7, kEsc}, stored},
      {"F3 then F10", {kF3, kF10}, Blanks(1080)},
      {"F7 then F10",
       {kF7, kF10},
       Entry("A", "apple") + Entry("B", "Banana") + Entry("C", "cherry") + Entry("", "none") +
           Blanks(30 * 32)},
      {"F8 then F10",
       {kF8, kF10},
       Entry("B", "Banana") + Entry("A", "apple") + Entry("C", "cherry") + Entry("", "none") +
           Blanks(30 * 32)},
  };
  for (const Case& c : cases) {
    EditorBench bench;
    bench.p.dir.Write("DEMO.sel", stored);
    for (const Key& key : c.keys) bench.keys().Press(key);
    bench.Run();
    EXPECT_EQ(bench.File(), c.file) << c.name;
  }
}

TEST(SelectCodeEditorTest, SortingRedrawsTheTableAndStartsAtCodeOne) {
  EditorBench bench;
  bench.p.dir.Write("DEMO.sel", Entry("b", "") + Entry("A", "") + Entry("", "x") + Blanks(30 * 33));
  std::vector<Snapshot> shots;
  // Four Enters lead to field 4, code 3, whose stored description is x; F7 then sorts with C
  // already in the table.
  bench.keys().Press(kEnter, 4).Type("c").Press(kF7);  // code 3 typed as c
  bench.SnapshotInto(shots).Press(kEsc);
  bench.Run();
  const auto& rows = shots.at(0).rows;
  // Passing through code 1 stored it upper-cased; the typed c moved with its description.
  EXPECT_EQ(test_support::CellsText(rows, 6, 5, 10), "A" + Fill(9));
  EXPECT_EQ(test_support::CellsText(rows, 7, 5, 10), "B" + Fill(9));
  EXPECT_EQ(test_support::CellsText(rows, 8, 5, 15), "C" + Fill(9) + "    x");
  EXPECT_EQ(shots[0].cursorRow, 6);
  EXPECT_EQ(shots[0].cursorCol, 5);
  EXPECT_EQ(bench.File().substr(0, 60), Entry("b", "") + Entry("A", "")) << "Esc saved nothing";
}

TEST(SelectCodeEditorTest, AFileHeldElsewhereMeetsTheFileInUseDialogue) {
  EditorBench bench;
  // Holds the lock before the editor starts, so its open is refused until the script lets go.
  std::optional<RecordFile> holder =
      bench.p.files.OpenRecords("DEMO.sel", kSelectCodeRecordSize, OpenMode::kLocked);
  bench.keys().Type("T");  // still held: the dialogue again
  bench.keys().Then([&] { holder.reset(); }).Type("t").Press(kF10);
  bench.Run();
  // Looks through the logged frames, since the dialogue is gone from the screen by now.
  EXPECT_TRUE(bench.log.Showed(17, 10, "The file DEMO is already in use."));
  EXPECT_EQ(bench.File(), Blanks(1080));
}

TEST(SelectCodeEditorTest, AShortFileCountsAsEmptyAndGetsAWholeRecord) {
  EditorBench bench;
  // 30 bytes are less than one record of 1080, so the record count is 0 and Q is not loaded; the
  // write of record 1 then replaces it.
  bench.p.dir.Write("DEMO.sel", Entry("Q", "partial"));
  bench.keys().Type("r").Press(kF10);
  bench.Run();
  EXPECT_EQ(bench.File(), Entry("R", "") + Blanks(30 * 35));
}

}  // namespace
}  // namespace brightpost::selection
