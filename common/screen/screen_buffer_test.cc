/*
 * Drives a ScreenBuffer through its printing, clearing and row-saving calls and reads the result
 * back as cells or row text. Rows and columns count from 1, up to 25 and 80. Two printing styles
 * are held apart: FastPrint takes its own attribute and leaves the cursor alone, while PrintAt
 * uses the console colours and moves it. The last tests draw frames on the same buffer with
 * DrawBox.
 */
#include "common/screen/screen_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace brightpost {
namespace {

TEST(FastPrint, WritesFromCursorWrapsAndNeverMovesTheCursor) {
  ScreenBuffer screen;
  // From column 79 two characters fit in row 3, so c and d go on at columns 1 and 2 of row 4.
  screen.Locate(3, 79);
  screen.FastPrint("abcd", 0x1E);
  EXPECT_EQ(screen.At(3, 79), (Cell{'a', 0x1E}));
  EXPECT_EQ(screen.At(3, 80), (Cell{'b', 0x1E}));
  EXPECT_EQ(screen.At(4, 1), (Cell{'c', 0x1E}));
  EXPECT_EQ(screen.At(4, 2), (Cell{'d', 0x1E}));
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorCol(), 79);
}

TEST(FastPrint, EmptyTextWritesNothingAndTextPastTheLastCellIsDropped) {
  ScreenBuffer screen;
  const auto before = screen.generation();
  screen.Locate(25, 79);
  screen.FastPrint("", 0x70);
  EXPECT_EQ(screen.At(25, 79), Cell{});
  screen.FastPrint("xyz", 0x170);  // only the low byte of the attribute counts
  EXPECT_EQ(screen.At(25, 79), (Cell{'x', 0x70}));
  EXPECT_EQ(screen.At(25, 80), (Cell{'y', 0x70}));
  EXPECT_GT(screen.generation(), before);
}

TEST(Print, UsesConsoleColoursMovesCursorAndHonoursCursorMoveCodes) {
  ScreenBuffer screen;
  screen.SetColours(14, 1, 0);
  // The literal is split because a hex escape takes in the hex digits that follow it: \x1Dc would
  // be one escape. Byte 29 steps back from column 7 to 6, byte 28 steps on from 7 to 8, and d
  // leaves the cursor at 9.
  screen.PrintAt(2, 5,
                 "ab\x1D"
                 "c\x1C"
                 "d");
  EXPECT_EQ(screen.At(2, 5).attr, 0x1E);
  EXPECT_EQ(screen.RowText(2).substr(4, 5), "ac d ");  // c overwrote b; 28 skipped a cell
  EXPECT_EQ(screen.cursorCol(), 9);
}

TEST(Print, NeverScrollsAtTheLastCell) {
  ScreenBuffer screen;
  screen.PrintAt(1, 1, "top");
  // x takes column 79, y takes column 80 and z replaces y there; row 1 keeping its text shows that
  // nothing scrolled.
  screen.PrintAt(25, 79, "xyz");
  EXPECT_EQ(screen.RowTextTrimmed(1), "top");
  EXPECT_EQ(screen.At(25, 80).ch, 'z');  // the last character wins the last cell
  EXPECT_EQ(screen.cursorRow(), 25);
}

TEST(ClearScreen, BlanksEveryCellInTheConsoleColoursAndHomesTheCursor) {
  ScreenBuffer screen;
  screen.PrintAt(10, 10, "x");
  screen.SetColours(15, 4, 2);
  screen.ClearScreen();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen.At(r, c), (Cell{' ', 0x4F})) << r << "," << c;
  }
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorCol(), 1);
}

TEST(SaveRows, AllTwentyFiveRowsRoundTripInTheCellLayout) {
  ScreenBuffer screen;
  for (int r = 1; r <= 25; ++r) {
    screen.Locate(r, 1);
    screen.FastPrint(std::string(80, static_cast<char>('A' + r)), r);
  }
  ScreenSaveBuffer saved;
  screen.SaveRows(1, 25, saved);
  // A cell takes two bytes, character then attribute, so the screen is 25 * 80 * 2 = 4000 bytes
  // and index 3999 is the attribute of (25, 80).
  EXPECT_EQ(saved.cells[0], 'B');
  EXPECT_EQ(saved.cells[1], 1);
  EXPECT_EQ(saved.cells[3999], 25);
  ScreenBuffer other;
  other.RestoreRows(1, 25, saved);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(other.At(r, c), screen.At(r, c));
  }
}

TEST(SaveRows, ABandIsStoredFromTheBufferStart) {
  ScreenBuffer screen;
  screen.Locate(7, 1);
  screen.FastPrint("seven", 7);
  ScreenSaveBuffer saved;
  screen.SaveRows(7, 8, saved);
  EXPECT_EQ(saved.cells[0], 's');
  ScreenBuffer other;
  // Row 7 sits at offset 0 rather than 6 * 160 = 960, which lets the band go back at other rows.
  other.RestoreRows(3, 4, saved);
  EXPECT_EQ(other.RowTextTrimmed(3), "seven");
}

TEST(DrawBox, FrameGlyphsInsideUntouchedCursorOnLastCell) {
  ScreenBuffer screen;
  screen.Locate(4, 6);
  screen.FastPrint("keep", 7);
  DrawBox(screen, BoxGeometry{3, 5, 7, 75}, 0x1F);
  EXPECT_EQ(
      screen.RowTextTrimmed(3), "    ╔" + [] {
        std::string s;
        for (int i = 0; i < 69; ++i) s += "═";
        return s;
      }() + "╗");
  // The cells hold code page 437 bytes, here 186, 200 and 188 for the sides and lower corners,
  // while row text comes back as UTF-8.
  EXPECT_EQ(screen.At(5, 5).ch, 186);
  EXPECT_EQ(screen.At(5, 75).ch, 186);
  EXPECT_EQ(screen.At(7, 5).ch, 200);
  EXPECT_EQ(screen.At(7, 75).ch, 188);
  EXPECT_EQ(screen.At(3, 5).attr, 0x1F);
  EXPECT_EQ(screen.RowTextTrimmed(4), "    ║keep" + std::string(65, ' ') + "║");
  // The top edge is drawn last, leftwards: the cursor ends next to the top-left corner.
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorCol(), 6);
}

TEST(DrawBox, SmallestBoxHasNoInside) {
  ScreenBuffer screen;
  DrawBox(screen, BoxGeometry{1, 1, 3, 3}, 7);
  const char* expected[] = {"╔═╗", "║ ║", "╚═╝"};
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(screen.RowTextTrimmed(r), expected[r - 1]);
}

}  // namespace
}  // namespace brightpost
