#include "selection/usersel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/screen_test_support.h"

namespace brightpost::selection {
namespace {

using screen_test::Fill;
using screen_test::ScreenBench;
using screen_test::Snapshot;

using Ranges = std::array<std::string, kUserFieldSlots>;

struct RangeBench : ScreenBench {
  Ranges from;
  Ranges to;

  RangeBench() {
    Define(0, 'C', "Region", 3);
    Define(1, 'D', "Joined", 4);  // a stored single: entered in 8 cells all the same
    Define(2, 'N', "Balance", 10);
  }
  void Define(std::size_t slot, char type, std::string_view name, int length) {
    session.context().userFields[slot] =
        UserFieldDef{type, TextField<15>(name), static_cast<std::int16_t>(length)};
  }
  void Run() { EnterUserFieldRanges(session, from, to, 4); }
};

TEST(UserFieldRangeWindowTest, EachTypeStoresItsOwnText) {
  RangeBench bench;
  std::vector<Snapshot> shots;
  auto& k = bench.keys();
  k.Type("ab").Press(kEnter).Type("ac").Press(kEnter);            // C: as typed
  k.Type("010287").Press(kEnter).Type("12/31/87").Press(kEnter);  // D: MM/DD/YY
  k.Type("1234.567").Press(kEnter);                               // N: two decimals at most
  bench.SnapshotInto(shots).Press(kEnter);                        // To: empty
  bench.SnapshotInto(shots).Type("99").Press(kF10);  // Enter on the last To stayed there
  bench.Run();
  EXPECT_EQ(bench.from, (Ranges{"ab", "01/02/87", " 1234.56", "", "", "", "", "", "", ""}));
  EXPECT_EQ(bench.to, (Ranges{"ac", "12/31/87", " 99", "", "", "", "", "", "", ""}));
  const auto& rows = shots.at(0).rows;
  EXPECT_EQ(test_support::CellsText(rows, 8, 7, 13), "     1,234.56");
  EXPECT_EQ(test_support::CellsText(rows, 5, 6, 8), "Balance:");
  EXPECT_EQ(test_support::CellsText(rows, 5, 40, 28), "User Defined Field #  3     ");
  EXPECT_EQ(test_support::CellsText(rows, 7, 6, 5), "From►");
  EXPECT_EQ(test_support::CellsText(shots.at(1).rows, 10, 7, 13), std::string(13, ' '));
  EXPECT_EQ(shots.at(1).cursorRow, 10) << "To of the last field again";
}

TEST(UserFieldRangeWindowTest, UpWalksBackThroughTheFields) {
  RangeBench bench;
  auto& k = bench.keys();
  k.Press(kUp);                                        // From of field 1: error tone
  k.Type("aa").Press(kEnter).Press(kUp);               // To: back to From of field 1
  k.Type("b").Press(kEnter).Type("bz").Press(kEnter);  // From is "ba" now
  k.Press(kUp);                                        // From of field 2: field 1 again
  k.Press(kEnter).Press(kF10);                         // its From kept, F10 on its To
  bench.Run();
  EXPECT_EQ(bench.from[0], "ba");
  EXPECT_EQ(bench.to[0], "bz");
  EXPECT_EQ(bench.from[1], "00/00/00") << "the empty date of field 2 before its Up";
  EXPECT_EQ(bench.bells(), 1);
}

TEST(UserFieldRangeWindowTest, EnterOnTheLastDefinedFieldStaysThere) {
  // Three defined fields, then a gap: slot 5 is never reached.
  RangeBench bench;
  bench.Define(4, 'C', "Later", 5);
  auto& k = bench.keys();
  k.Press(kEnter, 6);  // From and To of fields 1-3
  k.Press(kEnter, 3);  // To of field 3, three times
  k.Type("7").Press(kF10);
  bench.Run();
  EXPECT_EQ(bench.to[2], " 7");
  EXPECT_EQ(bench.from[4], "");
}

TEST(UserFieldRangeWindowTest, NumberEntryRefusesNegativesAndReplacesItsText) {
  RangeBench bench;
  std::vector<Snapshot> shots;
  auto& k = bench.keys();
  k.Press(kEnter, 4);
  k.Type("-5").Press(kEnter);                           // refused: error tone, empty again
  bench.SnapshotInto(shots).Type("1234.5").Press(kUp);  // Up on From: field 2
  k.Press(kEnter, 2);                                   // back on From of field 3
  bench.SnapshotInto(shots).Type("8").Press(kF10);      // the first digit replaces 1234.50
  bench.Run();
  EXPECT_EQ(bench.from[2], " 8");
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 8, 7, 12), std::string(12, ' '));
  EXPECT_EQ(test_support::CellsText(shots.at(1).rows, 8, 7, 12), " 1234.50    ");
  EXPECT_EQ(bench.bells(), 1);
}

TEST(UserFieldRangeWindowTest, InvalidDateIsRefusedWithTheMessage) {
  RangeBench bench;
  std::vector<Snapshot> shots;
  bench.keys().Press(kEnter, 2).Type("4/5/87").Press(kEnter);
  bench.SnapshotInto(shots).Type("040587").Press(kF10);
  bench.Run();
  EXPECT_EQ(bench.from[1], "04/05/87");
  EXPECT_TRUE(bench.log.Showed(8, 23, "<<< Invalid Date >>>"));
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 8, 23, 22), std::string(22, ' '));
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 8, 7, 8), Fill(8));
}

TEST(UserFieldRangeWindowTest, EscAndTheCriteriaKeysAreRefused) {
  RangeBench bench;
  bench.keys().Press(kEsc).Press(kAltS).Press(kAltO).Type("x").Press(kF10);
  bench.Run();
  EXPECT_EQ(bench.from[0], "x");
  EXPECT_EQ(bench.bells(), 3);
  EXPECT_FALSE(bench.p.dir.Exists("DEMO.sel"));
}

TEST(UserFieldRangeWindowTest, WindowReversesTheColoursAndPutsEverythingBack) {
  RangeBench bench;
  StartupContext& context = bench.session.context();
  context.foreground = 14;  // yellow on blue
  context.background = 1;
  context.border = 3;
  context.screenAttribute = 0x1E;
  bench.ui().SetColours(14, 1, 3);
  bench.ui().PrintAt(1, 1, "criteria screen");
  bench.screen().Locate(9, 19);
  const Snapshot before(bench.screen());
  std::vector<Snapshot> shots;
  bench.SnapshotInto(shots).Press(kF10);
  bench.Run();
  const auto attributeAt = [&](int row, int col) {
    return shots.at(0).cells[static_cast<std::size_t>((row - 1) * 80 + col - 1)].attr;
  };
  EXPECT_EQ(attributeAt(2, 4), 6 * 16 + 1) << "frame: blue on brown";
  EXPECT_EQ(attributeAt(5, 6), 6 * 16 + 1 + 8) << "caption: bright";
  EXPECT_EQ(attributeAt(5, 40), 6 * 16 + 1) << "field number: window colours";
  EXPECT_EQ(attributeAt(13, 4), 6 * 16 + 1);
  EXPECT_EQ(test_support::CellsText(shots[0].rows, 13, 4, 3), "╟──");
  EXPECT_EQ(test_support::CellsText(shots[0].rows, 17, 6, 38),
            "    F1-Clear Field        F10-Finished");
  const Snapshot after(bench.screen());
  EXPECT_EQ(after.cells, before.cells);
  EXPECT_EQ(after.cursorRow, 9);
  EXPECT_EQ(after.cursorCol, 19);
  EXPECT_EQ(bench.screen().foreground(), 14);
  EXPECT_EQ(bench.screen().background(), 1);
  EXPECT_EQ(bench.screen().border(), 3);
  EXPECT_EQ(context.screenAttribute, 0x1E);
}

TEST(UserFieldRangeWindowTest, OddFieldsStayInsideTheWindow) {
  // A field wider than the window is edited in the window's 70 cells; a field of an
  // unknown type takes no range, and as the last field it still waits for F10.
  RangeBench bench;
  bench.Define(0, 'C', "Notes", 200);
  bench.Define(1, 'X', "Odd", 4);
  bench.Define(2, 'C', "Gone", 0);
  std::vector<Snapshot> shots;
  bench.keys().Type(std::string(75, 'n'));
  bench.SnapshotInto(shots).Press(kEnter, 2).Type("q").Press(kEnter, 3);
  bench.SnapshotInto(shots).Press(kF10);
  bench.Run();
  EXPECT_EQ(bench.from[0], std::string(70, 'n'));
  EXPECT_EQ(bench.from[1], "");
  EXPECT_EQ(bench.bells(), 6) << "five cells past the end and the q";
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 8, 7, 71), std::string(70, 'n') + "║");
  EXPECT_EQ(test_support::CellsText(shots.at(1).rows, 5, 6, 4), "Odd:");
}

}  // namespace
}  // namespace brightpost::selection
