/*
 * Runs the whole program on a headless platform with scripted keys and checks the bytes left in
 * setup.mai, the screens and the hand-over. A record has 348 bytes: 80 for the LPT1 codes, 8 for
 * the screen fields, 80 for LPT2, 20 each for form feed and bar code, and 140 reserved; expected
 * files are put together from Codes and ScreenFields in this order. A test sets up the file where
 * it needs one, queues keys and callbacks, and only then calls RunPrintcfg, because the script is
 * played during that call.
 */
#include "printcfg/printcfg.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files/testing/fault_injecting_file_system.h"
#include "common/testing/headless_platform.h"

namespace brightpost::printcfg {
namespace {

using test_support::HeadlessPlatform;

// Low byte first, and two bytes whatever the value: 999 is 0x03E7 and gives E7 03.
std::string Int16(int value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// `count` integers: the given ones, then zeros.
std::string Codes(std::initializer_list<int> values, int count) {
  // Needs count to be at least the number of values given, or the padding length goes negative and
  // wraps. Codes({27, 48}, 10) makes 4 bytes of codes and 16 of zeros.
  std::string out;
  for (int v : values) out += Int16(v);
  return out +
         std::string(static_cast<std::size_t>(2 * (count - static_cast<int>(values.size()))), '\0');
}

// Four groups of ten codes, 80 bytes, in the order of the grid rows: 8 lines, 6 lines, condensed,
// regular.
const std::string kEpsonBlock =
    Codes({27, 48}, 10) + Codes({27, 50}, 10) + Codes({15}, 10) + Codes({18}, 10);

std::string ScreenFields(int foreground, int background, int border, int seconds) {
  return Int16(foreground) + Int16(background) + Int16(border) + Int16(seconds);
}

// A record whose every byte differs from its neighbours.
std::string PatternRecord() {
  std::string bytes(348, '\0');
  // Neighbours differ by 11 modulo 256, so a record shifted by one byte would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 11 + 3) & 0xFF);
  return bytes;
}

// Keys through one grid screen: `enters` times Enter, then Y to the question.
void EnterThrough(HeadlessPlatform& p, int enters) { p.console.Press(kEnter, enters).Type("Y"); }

// Returns the exit code. A caller that passes a session pointer gets it filled before the program
// starts, so queued callbacks can look at the Ui; the pointer is good only while the run lasts.
int RunPrintcfg(HeadlessPlatform& p, Session** session = nullptr) {
  return p.Run(kPrintcfgProfile, [session](Session& s) {
    if (session) *session = &s;
    printcfg::Run(s);
  });
}

TEST(Printcfg, FirstRunWithEpsonForBothPrintersAndEnterThroughEveryScreen) {
  // A missing file and an empty one both count as no record and must end in the same bytes.
  for (bool missing : {true, false}) {
    HeadlessPlatform p;
    if (!missing) p.dir.Write("setup.mai", "");
    p.console.Type("E");
    EnterThrough(p, 40);
    // Lower case must pick the same table as the E above.
    p.console.Type("e");
    EnterThrough(p, 40);
    EnterThrough(p, 10);
    EnterThrough(p, 10);
    EXPECT_EQ(RunPrintcfg(p), 0) << missing;
    EXPECT_EQ(p.handedOverTo(), "utility") << missing;
    // 7, 0, 0 and 3 are the screen settings in force without a record; Save writes them out along
    // with the codes.
    const std::string expected = kEpsonBlock + ScreenFields(7, 0, 0, 3) + kEpsonBlock +
                                 Codes({12}, 10) + Codes({16}, 10) + std::string(140, ' ');
    EXPECT_EQ(p.dir.Read("setup.mai"), expected) << missing;
    // The error tones: none. The beeps as the LPT2 menu, form feed and bar code begin.
    EXPECT_EQ(p.console.bells(), 3) << missing;
    EXPECT_TRUE(p.console.ScriptEmpty()) << missing;
  }
}

// C keeps what the file holds; the form feed is taken as stored; the bar-code codes are
// taken as stored unless the first one is above 300 (8224 after a colour save).
TEST(Printcfg, StoredCodesAndTheBarcodeDefaults) {
  const std::string lpt1 = Codes({27, 64, 999}, 40);
  // Differs from the LPT1 codes, so mixing up the two blocks would show in the saved file.
  const std::string lpt2 = Codes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 40);
  // Each value differs from the one used without a record, so finding them in the file again shows
  // that the screen fields survive a save of codes.
  const std::string screen = ScreenFields(14, 1, 3, 8);
  struct Case {
    const char* name;
    std::string formFeed;
    std::string barcode;
    std::string savedBarcode;
  } cases[] = {
      {"after a colour save", Codes({12}, 10), std::string(20, ' '), Codes({16}, 10)},
      // The rule of the value above 300 is for the bar-code codes only.
      {"a first slot of 301", Codes({999, 12}, 10), Codes({301, 5}, 10), Codes({16}, 10)},
      {"a first slot of 300 is a code", Codes({}, 10), Codes({300, 5}, 10), Codes({300, 5}, 10)},
      {"stored bar-code codes", Codes({12}, 10), Codes({27, 16, 2}, 10), Codes({27, 16, 2}, 10)},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    // Twenty blanks read as ten codes of 0x2020, which is 8224. The reserved area starts as r and
    // has to come back as blanks.
    p.dir.Write("setup.mai", lpt1 + screen + lpt2 + c.formFeed + c.barcode + std::string(140, 'r'));
    std::string lpt1Row, barcodeRow;
    // Slot 1 is being edited and shows its value at the left with filler behind it; the other
    // slots are right-aligned in three cells.
    p.console.Type("C").Then([&] { lpt1Row = p.Cells(9, 27, 13); }).Press(kF10).Type("Y");
    p.console.Type("c").Press(kF10).Type("Y");
    p.console.Press(kF10).Type("Y");
    p.console.Then([&] { barcodeRow = p.Cells(9, 27, 8); }).Press(kF10).Type("Y");
    EXPECT_EQ(RunPrintcfg(p), 0) << c.name;
    EXPECT_EQ(lpt1Row, "27▬,  64, 999") << c.name;
    EXPECT_EQ(p.dir.Read("setup.mai"),
              lpt1 + screen + lpt2 + c.formFeed + c.savedBarcode + std::string(140, ' '))
        << c.name;
    // Only the cases that fall back to 16 share this picture; the codes that are kept are checked
    // through the file alone.
    if (c.savedBarcode == Codes({16}, 10)) {
      EXPECT_EQ(barcodeRow, "16▬, ▬▬▬") << c.name;
    }
  }
}

TEST(Printcfg, CustomOnAnEmptyFileShowsAnEmptyGridAndSavesZeros) {
  HeadlessPlatform p;
  std::string grid, firstSlot;
  // Row 15 is the last grid row, away from the cursor, so it shows how zero slots are drawn. Slot
  // 1 is read apart because a field being edited shows its 0.
  p.console.Type("C").Then([&] {
    grid = p.Cells(15, 5, 70);
    firstSlot = p.Cells(9, 27, 3);
  });
  // Forty Enters pass every slot, and each stores the 0 it holds, so the filler must not get into
  // the value.
  EnterThrough(p, 40);
  p.console.Type("C");
  EnterThrough(p, 40);
  EnterThrough(p, 10);
  EnterThrough(p, 10);
  EXPECT_EQ(RunPrintcfg(p), 0);
  std::string empty = "Regular (10 cpi)    ► ▬▬▬";
  for (int j = 1; j < 10; ++j) empty += ", ▬▬▬";
  EXPECT_EQ(grid, empty);
  EXPECT_EQ(firstSlot, "0▬▬");  // the field in slot 1 starts with the 0 it holds
  // Custom leaves both printer blocks at zero, yet the form-feed and bar-code grids still start
  // from 12 and 16, as there is no record.
  EXPECT_EQ(p.dir.Read("setup.mai"), std::string(80, '\0') + ScreenFields(7, 0, 0, 3) +
                                         std::string(80, '\0') + Codes({12}, 10) + Codes({16}, 10) +
                                         std::string(140, ' '));
}

// A model fills every slot of its printer's block, unused slots too; the other printer's
// block is left alone.
TEST(Printcfg, AModelReplacesTheWholeBlockOfItsPrinterOnly) {
  HeadlessPlatform p;
  std::string nines;
  // 99 does not occur in the Toshiba table, so a slot left over from the old block would stand
  // out.
  for (int i = 0; i < 40; ++i) nines += Int16(99);
  const std::string screen = ScreenFields(7, 0, 0, 3);
  p.dir.Write("setup.mai",
              nines + screen + nines + Codes({12}, 10) + Codes({16}, 10) + std::string(140, ' '));
  // F10 from slot 1 leaves the other slots as the menu choice filled them.
  p.console.Type("T").Press(kF10).Type("Y");
  p.console.Type("C").Press(kF10).Type("Y");
  p.console.Press(kF10).Type("Y").Press(kF10).Type("Y");
  EXPECT_EQ(RunPrintcfg(p), 0);
  // The table gives 7, 7, 2 and 2 codes; the padding to ten stands for the unused slots, which
  // must turn from 99 to 0.
  const std::string toshiba = Codes({27, 42, 48, 27, 76, 48, 54}, 10) +
                              Codes({27, 42, 48, 27, 76, 48, 56}, 10) + Codes({27, 91}, 10) +
                              Codes({27, 93}, 10);
  EXPECT_EQ(p.dir.Read("setup.mai"),
            toshiba + screen + nines + Codes({12}, 10) + Codes({16}, 10) + std::string(140, ' '));
}

// Every way out before the last confirmation leaves the file as it was.
TEST(Printcfg, LeavingWithoutTheLastConfirmationWritesNothing) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
  } cases[] = {
      {"M in the LPT1 menu", {Key::Char('M')}},
      {"M in the LPT2 menu", {Key::Char('E'), kF10, Key::Char('Y'), Key::Char('m')}},
      {"Esc in an LPT1 slot", {Key::Char('H'), kEnter, kEnter, kEsc}},
      {"Esc in the bar-code slot",
       {Key::Char('E'), kF10, Key::Char('Y'), Key::Char('E'), kF10, Key::Char('Y'), kF10,
        Key::Char('Y'), kEsc}},
      {"Esc at the question is a no, then Esc in slot 1", {Key::Char('E'), kF10, kEsc, kEsc}},
  };
  for (const Case& c : cases) {
    // The empty file matters as well: opening it and leaving must not create a record.
    for (bool empty : {false, true}) {
      HeadlessPlatform p;
      const std::string before = empty ? "" : PatternRecord();
      p.dir.Write("setup.mai", before);
      for (Key key : c.keys) p.console.Press(key);
      EXPECT_EQ(RunPrintcfg(p), 0) << c.name;
      EXPECT_EQ(p.handedOverTo(), "utility") << c.name;
      EXPECT_EQ(p.dir.Read("setup.mai"), before) << c.name << (empty ? ", empty file" : "");
    }
  }
}

// A disk that fills up during the save: the error report, no hand-over, no partial record.
TEST(Printcfg, AFailedSaveLeavesNoPartialRecord) {
  HeadlessPlatform p;
  FaultPlan full;
  full.pathContains = "setup.mai";
  // Short of the 348 bytes of a record, so the one write cannot complete.
  full.writeLimit = 200;
  p.files.SetFaultPlan(&full);
  p.console.Type("E").Press(kF10).Type("Y").Type("E").Press(kF10).Type("Y");
  p.console.Press(kF10).Type("Y").Press(kF10).Type("Y");
  EXPECT_EQ(RunPrintcfg(p), 1);
  EXPECT_TRUE(p.launcher.started.empty());
  // No file was put there first, so reading nothing back means that not even the 200 bytes that
  // would have fitted remain.
  EXPECT_EQ(p.dir.Read("setup.mai"), "");
}

TEST(Printcfg, MenuScreenTitleAttributeAndRefusedKeys) {
  struct Case {
    const char* name;
    std::optional<std::string> screen;
    // The text attribute is background * 16 + foreground, and the title flips the 8 in it: 14 on 1
    // is 30 and gives 22, 4 on 0 is 4 and gives 12. Colours 0, 0, 0 come out like no record, as 7
    // and 15.
    int title, text;
  } cases[] = {
      {"no record", std::nullopt, 15, 7},
      {"colours 0, 0, 0", ScreenFields(0, 0, 0, 3), 15, 7},
      {"yellow on blue", ScreenFields(14, 1, 0, 3), 22, 30},
      {"red on black", ScreenFields(4, 0, 0, 3), 12, 4},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    if (c.screen) {
      // The 80 bytes before the 8 screen bytes and the 260 after them make up the 348 of a full
      // record.
      p.dir.Write("setup.mai", std::string(80, '\0') + *c.screen + std::string(260, '\0'));
    }
    Session* s = nullptr;
    std::vector<std::string> menu;
    int title = -1, text = -1, presentsBefore = 0, presentsAfter = 0, bellsAfter = 0;
    int cursorRow = 0, cursorCol = 0;
    p.console
        .Then([&] {
          menu = p.frame();
          title = s->ui().screen().At(3, 23).attr;
          text = s->ui().screen().At(5, 23).attr;
          cursorRow = s->ui().screen().cursorRow();
          cursorCol = s->ui().screen().cursorCol();
          presentsBefore = p.console.presents();
        })
        .Type("x")
        .Press(kF1)
        .Then([&] {
          presentsAfter = p.console.presents();
          bellsAfter = p.console.bells();
        })
        .Type("m");
    EXPECT_EQ(RunPrintcfg(p, &s), 0) << c.name;
    EXPECT_EQ(title, c.title) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(bellsAfter, 2) << c.name;  // one error tone per refused key
    EXPECT_EQ(cursorRow, 16) << c.name;
    // Just past the 15 characters of the prompt, which starts at column 23.
    EXPECT_EQ(cursorCol, 38) << c.name;
    // Ends the test here if the frame is short, as the checks below index into its rows.
    ASSERT_EQ(menu.size(), 25u) << c.name;
    using test_support::CellsText;
    EXPECT_EQ(CellsText(menu, 3, 23, 24), "LPT1 Printer Setup Menu.") << c.name;
    const char* lines[] = {"E) Epson and Compatibles.",
                           "N) NEC.",
                           "O) Okidata.",
                           "T) Toshiba.",
                           "R) Radio Shack.",
                           "I) IBM.",
                           "H) HP Laserjet II.",
                           "C) Custom Printer Setup.",
                           "M) Return to Menu (without saving)."};
    for (int i = 0; i < 9; ++i) {
      // Reading from column 21 also checks the two blanks before the text at column 23.
      EXPECT_EQ(CellsText(menu, 5 + i, 21, static_cast<int>(std::string(lines[i]).size()) + 2),
                "  " + std::string(lines[i]))
          << lines[i];
    }
    EXPECT_EQ(CellsText(menu, 16, 23, 15), "Enter Option...") << c.name;
    EXPECT_EQ(CellsText(menu, 1, 19, 1), "╔") << c.name;
    EXPECT_EQ(CellsText(menu, 20, 58, 1), "╝") << c.name;
    EXPECT_EQ(CellsText(menu, 14, 58, 1), "║") << c.name;
  }
}

TEST(Printcfg, HeldSetupFileBringsUpTheDialogue) {
  struct Case {
    const char* name;
    const char* answer;
    const char* target;
  } cases[] = {
      {"T after the holder ends goes on to the menu", "T", "utility"},
      {"M hands over to the main menu", "M", "mainmenu"},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    const std::string before = PatternRecord();
    p.dir.Write("setup.mai", before);
    // Held through a pointer so that a callback can release the lock in the middle of the run.
    auto holder = std::make_unique<RecordFile>(
        p.files.OpenRecords("setup.mai", SetupRecord::kSize, OpenMode::kLocked));
    std::string dialogue, menuTitle;
    // With T the second callback has freed the file, so the retry succeeds and the menu comes up,
    // where the final M leaves. With M the run ends at the dialogue and the rest of the script is
    // not reached, which is why the title is checked for T only.
    p.console.Then([&] { dialogue = p.Cells(17, 10, 33); })
        .Then([&] { holder.reset(); })
        .Type(c.answer)
        .Then([&] { menuTitle = p.Cells(3, 23, 24); })
        .Type("M");
    EXPECT_EQ(RunPrintcfg(p), 0) << c.name;
    EXPECT_EQ(dialogue, "The file SETUP is already in use.") << c.name;
    EXPECT_EQ(p.handedOverTo(), c.target) << c.name;
    if (std::string(c.answer) == "T") {
      EXPECT_EQ(menuTitle, "LPT1 Printer Setup Menu.") << c.name;
    }
    EXPECT_EQ(p.dir.Read("setup.mai"), before) << c.name;
  }
}

// While printcfg runs, its lock refuses every other open of setup.mai (another program's
// start-up meets the dialogue for SETUP); after it has handed over, the file is free.
TEST(Printcfg, HoldsTheSetupFileLockedForTheWholeRun) {
  HeadlessPlatform p;
  std::vector<bool> refused;
  // The file opened on success is a temporary that closes at once, so a probe does not itself go
  // on holding setup.mai.
  auto probe = [&] {
    try {
      p.files.OpenRecords("setup.mai", SetupRecord::kSize, OpenMode::kShared);
      refused.push_back(false);
    } catch (const FileInUseError&) {
      refused.push_back(true);
    }
  };
  // The probes fall in the LPT1 menu and grid, in the LPT2 menu and in the bar-code grid.
  p.console.Then(probe).Type("E").Then(probe).Press(kF10).Type("Y");
  p.console.Then(probe).Type("E").Press(kF10).Type("Y");
  p.console.Press(kF10).Type("Y").Then(probe).Press(kF10).Type("Y");
  EXPECT_EQ(RunPrintcfg(p), 0);
  // The fifth probe runs after the hand-over and is the one that must succeed.
  probe();
  EXPECT_EQ(refused, (std::vector<bool>{true, true, true, true, false}));
}

}  // namespace
}  // namespace brightpost::printcfg
