/*
 * Checks the code grid on a headless console in three parts: the slot helpers, the cells that
 * DrawCodeGrid leaves on the screen, and entry through EnterCodes. The entry tests queue their
 * whole script of keys and callbacks first, then draw, then call EnterCodes, which works through
 * the script until the question is answered y or Y. Callbacks queued with Then read the screen
 * between two keys, since the final state alone would not show where the cursor was. Slots are
 * numbered from 0 in reading order, ten to a row.
 */
#include "printcfg/code_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/console/headless_console.h"
#include "common/testing/headless_platform.h"

namespace brightpost::printcfg {
namespace {

// Builds runs of box and filler characters; these take several bytes in UTF-8, so the fill
// constructor of std::string, which repeats one char, cannot make them.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// n Enters, then the keys of `tail`.
std::vector<Key> AfterEnters(int n, std::vector<Key> tail) {
  // Each Enter moves one slot on from slot 0, so n Enters leave the field in slot n: 24 of them
  // reach the fifth slot of the third row.
  std::vector<Key> keys(static_cast<std::size_t>(n), kEnter);
  keys.insert(keys.end(), tail.begin(), tail.end());
  return keys;
}

// A screen and a console without a program around them.
struct Rig {
  // The order matters: members are built top to bottom, and the console takes the clock while the
  // Ui takes both.
  FakeClock clock;
  HeadlessConsole console{clock};
  Ui ui{console, clock};
  std::string Row(int row) { return ui.screen().RowText(row); }
  // The length counts screen cells, not bytes, so a box character counts as one.
  std::string Cells(int row, int col, int length) {
    return test_support::CellsText(test_support::ScreenRows(ui.screen()), row, col, length);
  }
};

// Within a row Up takes one off the slot, and from a row's first slot it takes off ten, so 11 and
// 20 both lead to 10.
TEST(CodeGrid, SlotAfterUp) {
  struct Case {
    int slot;  // 0-based, reading order
    int expected;
  } cases[] = {
      {0, -1},                      // first slot of the first row: refused
      {1, 0},   {9, 8},   {10, 0},  // first slot of row 2: slot 1 of row 1, not slot 10
      {11, 10}, {24, 23},           // slot 5 of row 3 -> slot 4 of row 3
      {20, 10}, {30, 20}, {39, 38},
  };
  for (const Case& c : cases) EXPECT_EQ(SlotAfterUp(c.slot), c.expected) << "slot " << c.slot;
}

TEST(CodeGrid, SlotTextHasNoSignOrBlank) {
  EXPECT_EQ(SlotText(0), "0");
  EXPECT_EQ(SlotText(27), "27");
  EXPECT_EQ(SlotText(999), "999");
  // The sign is dropped and the digits are kept.
  EXPECT_EQ(SlotText(-5), "5");
}

TEST(CodeGrid, LptScreenLayout) {
  Rig rig;
  std::array<std::int16_t, 40> slots{};
  // Slots 0 to 9 fill screen row 9, 20 starts row 13 and 30 starts row 15. Slots 10 to 19 stay
  // zero, so row 11 shows filler alone.
  slots[0] = 27;
  slots[1] = 48;
  slots[9] = 999;
  slots[20] = 5;
  slots[30] = 18;
  DrawCodeGrid(rig.ui, LptCodesScreen(2), slots, 7);
  const std::string empty = "▬▬▬";
  EXPECT_EQ(rig.Cells(9, 1, 4), "  ║ ");
  // The 71 cells are the label's 20, the arrow, a blank, ten fields of 3, nine separators of 2 and
  // a closing blank. Seven fillers stand between slots 2 and 10.
  EXPECT_EQ(rig.Cells(9, 5, 71),
            "8 lines per inch    ►  27,  48, " + Repeat(empty + ", ", 7) + "999 ");
  EXPECT_EQ(rig.Cells(11, 5, 71), "6 lines per inch    ► " + Repeat(empty + ", ", 9) + empty + " ");
  EXPECT_EQ(rig.Cells(13, 5, 25), "Condensed (16.7 cpi)►   5");
  EXPECT_EQ(rig.Cells(15, 5, 25), "Regular (10 cpi)    ►  18");
  EXPECT_EQ(rig.Cells(2, 10, 57), "Enter the control codes for the printer attached to LPT2.");
  EXPECT_EQ(rig.Cells(6, 10, 59), "the unused values blank (or 0). All numbers are in decimal:");
  const std::string divider = "╟" + Repeat("─", 75) + "╢";
  EXPECT_EQ(rig.Cells(7, 3, 77), divider);
  EXPECT_EQ(rig.Cells(17, 3, 77), divider);
  EXPECT_EQ(rig.Cells(1, 3, 77), "╔" + Repeat("═", 75) + "╗");
  EXPECT_EQ(rig.Cells(21, 3, 77), "╚" + Repeat("═", 75) + "╝");
  EXPECT_EQ(rig.Cells(12, 3, 1), "║");
  EXPECT_EQ(rig.Cells(12, 79, 1), "║");
  EXPECT_EQ(rig.Cells(19, 5, 33), "Is everything correct ? (Y/N)... ");
  EXPECT_EQ(rig.Cells(20, 45, 25), "Press F10 when finished. ");
}

TEST(CodeGrid, FormFeedAndBarcodeScreenLayout) {
  Rig rig;
  std::array<std::int16_t, 10> slots{12};
  DrawCodeGrid(rig.ui, FormFeedScreen(), slots, 7);
  EXPECT_EQ(rig.Cells(9, 5, 30), "     Form Feed      ►  12, ▬▬▬");
  EXPECT_EQ(rig.Cells(6, 10, 33), "feed after each label is printed:");
  EXPECT_EQ(rig.Cells(7, 3, 2), "╟─");
  EXPECT_EQ(rig.Cells(11, 78, 2), "─╢");
  EXPECT_EQ(rig.Cells(13, 5, 32), "Is everything correct ? (Y/N)...");
  EXPECT_EQ(rig.Cells(16, 45, 24), "Press F10 when finished.");
  EXPECT_EQ(rig.Cells(17, 3, 2), "╚═");
  // The box closes on row 17, so the row below it must stay blank.
  EXPECT_EQ(rig.Row(18), std::string(80, ' '));

  Rig bar;
  // Assigning the braced list sets slot 0 and zeroes the other nine.
  slots = {16};
  DrawCodeGrid(bar.ui, BarcodeScreen(), slots, 7);
  EXPECT_EQ(bar.Cells(9, 5, 30), "Insert barcode after►  16, ▬▬▬");
  // The explanation reaches row 7 on this screen, which moves the first divider down to row 8.
  EXPECT_EQ(bar.Cells(7, 10, 40), "be sure to enter the decimal equivalent:");
  EXPECT_EQ(bar.Cells(8, 3, 2), "╟─");
  EXPECT_EQ(bar.Cells(11, 3, 2), "╟─");
  EXPECT_EQ(bar.Cells(7, 3, 1), "║");
  EXPECT_EQ(bar.Cells(19, 10, 54), "Note: if you want to print barcodes using this option,");
  EXPECT_EQ(bar.Cells(23, 10, 27), "      print options screen.");
}

// Slot navigation: where the field is after a run of keys, and what the slots hold when
// the question is answered. Each case ends with F10 and Y.
TEST(CodeGrid, SlotEntryNavigation) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    // Fields begin at column 27 and lie 5 apart; rows begin at 9 and lie 2 apart. Slot 23 is
    // therefore row 9 + 2 * 2 = 13, column 27 + 3 * 5 = 42.
    int row, col;  // the field the cursor is in after the keys
    int errorTones;
    std::vector<std::pair<int, int>> values;  // (slot, value) expected, others stay 7
  } cases[] = {
      {"Up on the very first slot is refused", {kUp}, 9, 27, 1, {}},
      {"Up on slot 1 of row 2 goes to slot 1 of row 1", AfterEnters(10, {kUp}), 9, 27, 0, {}},
      {"Up on slot 5 of row 3 goes to slot 4 of row 3", AfterEnters(24, {kUp}), 13, 42, 0, {}},
      {"Down moves on like Enter", {kDown, kDown}, 9, 37, 0, {}},
      {"1, blank, 2 stores 12; an empty field stores 0",
       {Key::Char('1'), kRight, Key::Char('2'), kEnter, kF1, kEnter},
       9,
       37,
       0,
       {{0, 12}, {1, 0}}},
      {"a value entered stays when Up goes back to it",
       {Key::Char('4'), Key::Char('2'), kEnter, kUp},
       9,
       27,
       0,
       {{0, 42}}},
  };
  for (const Case& c : cases) {
    Rig rig;
    std::array<std::int16_t, 40> slots;
    // No case types a 7 or expects one to change by itself, so a slot that is merely passed must
    // keep it and a stray write shows up.
    slots.fill(7);
    int row = 0, col = 0;
    for (Key key : c.keys) rig.console.Press(key);
    // Runs once the case's keys are used up and before F10 moves the cursor to the question.
    rig.console.Then([&] {
      row = rig.ui.screen().cursorRow();
      col = rig.ui.screen().cursorCol();
    });
    rig.console.Press(kF10).Type("Y");
    const CodeGridScreen screen = LptCodesScreen(1);
    DrawCodeGrid(rig.ui, screen, slots, 7);
    EnterCodes(rig.ui, screen, slots);
    EXPECT_EQ(row, c.row) << c.name;
    EXPECT_EQ(col, c.col) << c.name;
    EXPECT_EQ(rig.console.bells(), c.errorTones) << c.name;
    std::array<std::int16_t, 40> expected;
    expected.fill(7);
    for (auto [slot, value] : c.values)
      expected[static_cast<std::size_t>(slot)] = static_cast<std::int16_t>(value);
    EXPECT_EQ(slots, expected) << c.name;
    // Leftover keys would mean that entry ended before the Y meant for the question.
    EXPECT_TRUE(rig.console.ScriptEmpty()) << c.name;
  }
}

TEST(CodeGrid, ZeroShowsFillerUntilPassedAndOtherAnswersReturnToSlotOne) {
  Rig rig;
  std::array<std::int16_t, 10> slots{12};
  std::string beforePass, afterPass, afterNo;
  int row = 0, col = 0;
  rig.console.Then([&] { beforePass = rig.Cells(9, 27, 8); })
      .Press(kEnter)
      .Then([&] { afterPass = rig.Cells(9, 27, 8); })
      .Type("5")
      .Press(kF10)
      .Type("n")
      .Then([&] {
        afterNo = rig.Cells(9, 27, 13);
        row = rig.ui.screen().cursorRow();
        col = rig.ui.screen().cursorCol();
      })
      .Press(kF10)
      .Type("y");
  const CodeGridScreen screen = FormFeedScreen();
  DrawCodeGrid(rig.ui, screen, slots, 7);
  EnterCodes(rig.ui, screen, slots);
  EXPECT_EQ(beforePass, "12▬, ▬▬▬");    // the field shows 12 then its filler; slot 2 filler
  EXPECT_EQ(afterPass, " 12, 0▬▬");     // slot 1 passed, right-aligned; slot 2 starts with 0
  EXPECT_EQ(afterNo, "12▬,   5, ▬▬▬");  // back in slot 1, the 5 of slot 2 still shown
  EXPECT_EQ(row, 9);
  EXPECT_EQ(col, 27);
  // F10 stores the field it leaves, so the 5 typed in slot 2 is kept without an Enter, and the n
  // does not undo it.
  EXPECT_EQ(slots, (std::array<std::int16_t, 10>{12, 5}));
}

}  // namespace
}  // namespace brightpost::printcfg
