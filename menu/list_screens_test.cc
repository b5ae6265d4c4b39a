// The main menu's list screens, headless: the keys a user types, the screens they see and
// the files they leave.

#include "menu/list_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lists/sort_order.h"
#include "common/testing/headless_platform.h"
#include "menu/menu.h"

namespace brightpost::menu {
namespace {

using test_support::HeadlessPlatform;
using test_support::JoinRows;

bool AllInstalled(const std::string&) { return true; }

// A table of lists NAME1..NAMEn, each with a mail file of `records` records.
void WriteLists(HeadlessPlatform& p, int lists, const std::string& current) {
  std::string table;
  for (int i = 1; i <= lists; ++i) {
    FileTableEntry entry;
    entry.name = "LIST" + std::to_string(i);
    const auto bytes = entry.Encode();
    table.append(bytes.begin(), bytes.end());
    p.dir.Write("LIST" + std::to_string(i) + ".m", std::string(240 * i, ' '));
  }
  p.dir.Write("mfnames.mai", table);
  p.dir.Write("current.mai", current);
}

int RunMainMenu(HeadlessPlatform& p) {
  return p.Run(kMainMenuProfile,
               [&](Session& session) { RunMenu(session, MainMenuScreen(), &AllInstalled); });
}

int FindRow(HeadlessPlatform& p, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (p.Row(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

TEST(ChooseList, EnterMakesTheHighlightedListCurrentAndTheMenuShowsIt) {
  HeadlessPlatform p;
  WriteLists(p, 15, "LIST2   ");
  p.console.Type("c");
  p.console.Then([&] {
    EXPECT_NE(FindRow(p, "Choose the Current List."), 0) << JoinRows(p.frame());
    // Twelve lines show; the current list is marked and the box says more lie below.
    EXPECT_NE(FindRow(p, "► LIST2 "), 0) << JoinRows(p.frame());
    EXPECT_NE(FindRow(p, "LIST12"), 0);
    EXPECT_EQ(FindRow(p, "LIST13"), 0);
    EXPECT_NE(p.Row(18).find("↓"), std::string::npos) << JoinRows(p.frame());
  });
  for (int i = 0; i < 12; ++i) p.console.Press(kDown);  // to LIST14: the box scrolls
  p.console.Then([&] {
    EXPECT_NE(FindRow(p, "LIST14"), 0) << JoinRows(p.frame());
    EXPECT_EQ(FindRow(p, "LIST1 "), 0) << JoinRows(p.frame());
    EXPECT_NE(p.Row(7).find("↑"), std::string::npos) << JoinRows(p.frame());
  });
  p.console.Press(kEnter);
  p.console.Then([&] {
    EXPECT_EQ(p.dir.Read("current.mai"), "LIST14  ");
    EXPECT_NE(FindRow(p, "Current Mail File: LIST14"), 0) << JoinRows(p.frame());
  });
  p.console.Type("q");
  EXPECT_EQ(RunMainMenu(p), 0);
}

TEST(ChooseList, EscChangesNothingAndAnEmptyTableIsSaidSo) {
  HeadlessPlatform p;
  WriteLists(p, 3, "LIST1   ");
  p.console.Type("c").Press(kEnd).Press(kEsc);
  p.console.Then([&] { EXPECT_NE(FindRow(p, "Current Mail File: LIST1"), 0); });
  p.console.Type("q");
  EXPECT_EQ(RunMainMenu(p), 0);
  EXPECT_EQ(p.dir.Read("current.mai"), "LIST1   ");

  HeadlessPlatform empty;
  empty.console.Type("c");
  empty.console.Then([&] { EXPECT_NE(FindRow(empty, "Brightpost Main Menu."), 0); });
  empty.console.Type("q");
  EXPECT_EQ(RunMainMenu(empty), 0);
  EXPECT_GE(empty.console.bells(), 1);  // the message's error tone
}

TEST(SortList, ThreeKeysThenTheSortedOrderIsWritten) {
  HeadlessPlatform p;
  std::string mail;
  const char* rows[][2] = {{"60601", "Smith"}, {"10001", "Jones"}, {"60601", "adams"},
                           {"", "Brown"},      {"10001", "jones"}, {"30301", "Jones"}};
  for (const auto& row : rows) {
    MailRecord r;
    r.zip = row[0];
    r.lastName = row[1];
    const auto bytes = r.Encode();
    mail.append(bytes.begin(), bytes.end());
  }
  p.dir.Write("SMITH.m", mail);
  FileTableEntry entry;
  entry.name = "SMITH";
  const auto bytes = entry.Encode();
  p.dir.Write("mfnames.mai", std::string(bytes.begin(), bytes.end()));
  p.dir.Write("current.mai", "SMITH   ");

  // S, then: last name ascending, ZIP descending, no third key.
  p.console.Type("s");
  p.console.Then([&] {
    EXPECT_NE(FindRow(p, "Sort the Current List."), 0) << JoinRows(p.frame());
    EXPECT_NE(FindRow(p, "SMITH"), 0);
    EXPECT_NE(FindRow(p, "L) Last Name"), 0);
  });
  p.console.Type("x");  // not a key letter: the error tone
  p.console.Type("ln").Type("zy");
  p.console.Then([&] { EXPECT_NE(FindRow(p, "Third key"), 0) << JoinRows(p.frame()); });
  p.console.Type("\r");
  p.console.Then(
      [&] { EXPECT_NE(FindRow(p, "SMITH is sorted: 6 records."), 0) << JoinRows(p.frame()); });
  p.console.Type(" q");
  EXPECT_EQ(RunMainMenu(p), 0);
  EXPECT_EQ(p.console.bells(), 1);

  // The order the command gives for the same keys: adams, Brown, then the three Jones
  // by ZIP descending (equal ZIPs in list order), then Smith.
  std::string expected;
  for (int n : {3, 4, 6, 2, 5, 1}) {
    const auto stored = MbfSingle::FromWhole(n).bytes;
    expected.append(stored.begin(), stored.end());
  }
  EXPECT_EQ(p.dir.Read("SMITH.srt"), expected);
  // The keys are kept for the programs that offer the same sort after changing the list.
  EXPECT_EQ(p.dir.Read("sortkeys.mai"), "SMITH   last,-zip" + std::string(80 - 17, ' '));
}

TEST(SortList, WithoutACurrentListOrByEscNothingIsWritten) {
  HeadlessPlatform p;
  WriteLists(p, 1, "");
  p.console.Type("s");
  p.console.Then([&] {
    EXPECT_NE(FindRow(p, "Brightpost Main Menu."), 0) << JoinRows(p.frame());
    p.dir.Write("current.mai", "LIST1   ");
  });
  p.console.Type("s").Type("z").Type("n").Press(kEsc);
  p.console.Then([&] { EXPECT_NE(FindRow(p, "Brightpost Main Menu."), 0); });
  p.console.Type("q");
  EXPECT_EQ(RunMainMenu(p), 0);
  EXPECT_FALSE(p.dir.Exists("LIST1.srt"));
  EXPECT_FALSE(p.dir.Exists("sortkeys.mai"));
}

}  // namespace
}  // namespace brightpost::menu
