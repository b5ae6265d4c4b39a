#include "exchange/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/format/setup_record.h"
#include "common/testing/headless_platform.h"

namespace brightpost::exchange {
namespace {

using test_support::HeadlessPlatform;

// Runs a program that shows `lines` in a box at (top, left) over a screen of dots, in the
// colours fg/bg and border 3: the screen while the box waits, and after it.
struct BoxRun {
  ScreenBuffer during;
  ScreenBuffer after;
  int colourFg = -1, colourBg = -1;
  int afterFg = -1, afterBg = -1, afterBorder = -1;
};

BoxRun ShowBox(HeadlessPlatform& p, const std::vector<std::string>& lines, int top, int left,
               int fg, int bg) {
  BoxRun run;
  p.Run(kDiskoutProfile, [&](Session& s) {
    StartupContext& c = s.context();
    c.foreground = fg;
    c.background = bg;
    c.border = 3;
    c.screenAttribute = bg * 16 + fg;
    s.ui().SetColours(fg, bg, 3);
    s.ui().ClearScreen();
    for (int row = 1; row <= 25; ++row) s.ui().PrintAt(row, 1, std::string(80, '.'));
    s.ui().screen().Locate(9, 9);
    p.console.Then([&] {
      run.during = s.ui().screen();
      run.colourFg = s.ui().screen().foreground();
      run.colourBg = s.ui().screen().background();
    });
    p.console.Type("q");
    p.console.HoldKeysForPolls(1);  // "q" comes after the box has dropped the typed-ahead keys
    MessageBox(s, lines, top, left);
    run.after = s.ui().screen();
    run.afterFg = s.ui().screen().foreground();
    run.afterBg = s.ui().screen().background();
    run.afterBorder = s.ui().screen().border();
  });
  return run;
}

std::string Cells(const ScreenBuffer& screen, int row, int col, int length) {
  std::string text;
  for (int c = col; c < col + length; ++c) text += static_cast<char>(screen.At(row, c).ch);
  return text;
}

TEST(MessageBox, SizesFromItsLinesInReversedColoursAndRestoresTheScreen) {
  HeadlessPlatform p;
  // Empty lines are skipped; a single blank is an empty row.
  const std::vector<std::string> lines = {" ", "First line", "", "A longer second line", " "};
  const BoxRun run = ShowBox(p, lines, 5, 5, 14, 1);
  const ScreenBuffer& s = run.during;
  // width 20: columns 5..28; four shown lines: rows 5..11.
  EXPECT_EQ(s.At(5, 5).ch, 201);
  EXPECT_EQ(s.At(5, 28).ch, 187);
  EXPECT_EQ(s.At(11, 5).ch, 200);
  EXPECT_EQ(s.At(11, 28).ch, 188);
  EXPECT_EQ(s.At(5, 29).ch, '.');
  EXPECT_EQ(s.At(12, 5).ch, '.');
  EXPECT_EQ(Cells(s, 6, 6, 22), std::string(22, ' '));
  EXPECT_EQ(Cells(s, 7, 7, 10), "First line");
  EXPECT_EQ(Cells(s, 8, 7, 20), "A longer second line");
  EXPECT_EQ(Cells(s, 10, 7, 28), "Press any key to continue...");  // runs over the frame
  // Yellow (14) on blue: the box is 6 on 1 reversed = 0x61, the prompt its bright form.
  EXPECT_EQ(s.At(7, 7).attr, 0x61);
  EXPECT_EQ(s.At(5, 5).attr, 0x61);
  EXPECT_EQ(s.At(6, 27).attr, 0x61);
  EXPECT_EQ(s.At(10, 7).attr, 0x69);
  EXPECT_EQ(s.cursorRow(), 10);
  EXPECT_EQ(s.cursorCol(), 35);
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(run.colourFg, 1);
  EXPECT_EQ(run.colourBg, 6);
  // Afterwards: the screen, the cursor and the colours as they were.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.after.RowText(row), std::string(80, '.'));
  EXPECT_EQ(run.after.cursorRow(), 9);
  EXPECT_EQ(run.after.cursorCol(), 9);
  EXPECT_EQ(run.afterFg, 14);
  EXPECT_EQ(run.afterBg, 1);
  EXPECT_EQ(run.afterBorder, 3);
}

TEST(MessageBox, KeysTypedBeforeItCannotCloseIt) {
  for (const int typedAhead : {1, 29, 30, 31}) {
    SCOPED_TRACE(typedAhead);
    HeadlessPlatform p;
    int waits = -1;
    std::size_t left = 0;
    p.Run(kDiskoutProfile, [&](Session& s) {
      p.console.Type(std::string(static_cast<std::size_t>(typedAhead), 'x'));
      p.console.Type("q");
      const int before = p.console.keyWaits();
      const std::vector<std::string> lines = {" ", "Done", " "};
      try {
        MessageBox(s, lines, 1, 5);
      } catch (const ScriptExhausted&) {
      }
      waits = p.console.keyWaits() - before;
      left = p.console.KeysLeft();
    });
    // Up to 30 keys typed ahead are dropped; the box then waits for one key of its own.
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(left, typedAhead > 30 ? static_cast<std::size_t>(typedAhead - 30) : 0u);
  }
}

}  // namespace
}  // namespace brightpost::exchange
