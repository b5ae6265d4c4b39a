/*
 * Checks the screen service and the field editor, prompts, counter line and list cursor built
 * around it, without a real terminal. A test queues its keys on a headless console first, then
 * runs the code, which takes them from that queue, and afterwards looks at the screen cells, the
 * bell count, the keys left over or the fake time. The fake clock moves on as it is read, so timed
 * waits end without real waiting.
 */
#include "common/ui/ui.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/console/headless_console.h"
#include "common/ui/counter_line.h"
#include "common/ui/field_editor.h"
#include "common/ui/hand_over.h"
#include "common/ui/list_cursor.h"
#include "common/ui/prompts.h"

namespace brightpost {
namespace {

// The members are built in the order they are declared: the console needs the clock, and the Ui
// needs both, so this order must stay.
struct Rig {
  explicit Rig(int startSeconds = 0, int stepMs = 1)
      : clock(startSeconds, stepMs), console(clock), ui(console, clock) {}
  FakeClock clock;
  HeadlessConsole console;
  Ui ui;
};

// The field of the edge cases: three cells at row 5, column 10.
constexpr int kRow = 5, kCol = 10, kLen = 3;

// One row of the table below: the variant and initial text, the keys to queue, and the text, beeps
// and exit expected. The exit comes last with a default, so rows that end with Enter or Down leave
// it out.
struct FieldCase {
  const char* name;
  bool digits;
  bool f10;
  const char* initial;
  std::function<void(HeadlessConsole&)> keys;
  const char* text;
  int beeps;
  FieldExit exit = FieldExit::kNext;
};

// In the first row "123" fills the three cells and puts the cursor after them, so 4, Right, Del
// and Ins are refused with a beep apiece, while Left and Backspace still work from there in the
// next two rows.
TEST(FieldEntry, EditsKeyByKeyAsTheSuiteDoes) {
  const std::vector<FieldCase> cases = {
      {"after the field digits Right Del Ins beep", true, false, "",
       [](auto& c) { c.Type("1234").Press(kRight).Press(kDel).Press(kIns).Press(kEnter); }, "123",
       4},
      {"after the field Left works", true, false, "",
       [](auto& c) { c.Type("123").Press(kLeft).Type("9").Press(kEnter); }, "129", 0},
      {"after the field Backspace works", true, false, "",
       [](auto& c) { c.Type("123").Press(kBackspace).Press(kEnter); }, "12", 0},
      {"after the field Down ends", true, false, "", [](auto& c) { c.Type("123").Press(kDown); },
       "123", 0},
      {"inner blank kept", true, false, "",
       [](auto& c) { c.Type("1").Press(kRight).Type("2").Press(kEnter); }, "1 2", 0},
      {"leading blanks kept", true, false, "",
       [](auto& c) { c.Press(kRight, 2).Type("5").Press(kEnter); }, "  5", 0},
      {"filler only is empty", true, false, "", [](auto& c) { c.Press(kEnter); }, "", 0},
      {"Backspace and Left at the first cell beep", true, false, "7",
       [](auto& c) { c.Press(kBackspace).Press(kLeft).Press(kEnter); }, "7", 2},
      {"F1 empties an initial text", false, false, "AB",
       [](auto& c) { c.Press(kF1).Press(kEnter); }, "", 0},
      {"F1 then typing", false, false, "AB",
       [](auto& c) { c.Type("x").Press(kF1).Type("y").Press(kEnter); }, "y", 0},
      {"Del pulls the rest left", false, false, "ABC",
       [](auto& c) { c.Press(kRight).Press(kDel).Press(kEnter); }, "AC", 0},
      {"Ins opens a blank and loses the last cell", false, false, "ABC",
       [](auto& c) { c.Press(kRight).Press(kIns).Press(kEnter); }, "A B", 0},
      {"Backspace deletes left of the cursor", false, false, "ABC",
       [](auto& c) { c.Press(kRight, 2).Press(kBackspace).Press(kEnter); }, "AC", 0},
      {"typing overwrites", false, false, "ABC", [](auto& c) { c.Type("x").Press(kEnter); }, "xBC",
       0},
      {"a single blank is not shown in a text field", false, false, " ",
       [](auto& c) { c.Press(kEnter); }, "", 0},
      {"digits field refuses letters", true, false, "", [](auto& c) { c.Type("a1").Press(kEnter); },
       "1", 1},
      {"text field refuses codes above 125", false, false, "",
       [](auto& c) { c.Type("~}").Press(kEnter); }, "}", 1},
      {"Up ends going back", false, false, "Q", [](auto& c) { c.Press(kUp); }, "Q", 0,
       FieldExit::kBack},
      {"F10 ends where the variant has it", false, true, "Q", [](auto& c) { c.Press(kF10); }, "Q",
       0, FieldExit::kFinish},
      {"F10 beeps where it has not", false, false, "Q",
       [](auto& c) { c.Press(kF10).Press(kEnter); }, "Q", 1},
      {"unknown extended key beeps", false, false, "", [](auto& c) { c.Press(kF5).Press(kEnter); },
       "", 1},
  };
  for (const FieldCase& c : cases) {
    // A new rig per row keeps bells and unread keys of one row out of the next.
    Rig rig;
    c.keys(rig.console);
    const FieldVariant variant =
        c.digits ? DigitsVariant(c.f10, "utility") : TextVariant(c.f10, "utility");
    const FieldEntryResult result = FieldEntry(rig.ui, variant, kRow, kCol, kLen, c.initial);
    EXPECT_EQ(result.entryText, c.text) << c.name;
    EXPECT_EQ(rig.console.bells(), c.beeps) << c.name;
    EXPECT_EQ(result.exit, c.exit) << c.name;
    // Keys left in the queue would mean that the entry ended before the intended key.
    EXPECT_TRUE(rig.console.ScriptEmpty()) << c.name;
  }
}

TEST(FieldEntry, ShowsFillerUnderlineCursorAndLeavesTheFieldOnScreen) {
  Rig rig;
  rig.console.Type("4").Press(kEnter);
  FieldEditor editor(rig.ui, DigitsVariant(false, "utility"), kRow, kCol, kLen);
  editor.Start("");
  // RowText gives UTF-8, in which ▬ takes three bytes: nine bytes are three cells. Column 10
  // starts at byte 9.
  EXPECT_EQ(rig.ui.screen().RowText(kRow).substr(9, 9), "▬▬▬");
  EXPECT_EQ(rig.ui.screen().cursorShape(), CursorShape::kUnderline);
  EXPECT_TRUE(rig.ui.screen().cursorVisible());
  EXPECT_EQ(rig.ui.screen().cursorCol(), kCol);
  const auto result = editor.Edit();
  EXPECT_EQ(result.entryText, "4");
  // One byte for the digit and three for each of the two fillers make seven.
  EXPECT_EQ(rig.ui.screen().RowText(kRow).substr(9, 7), "4▬▬");  // filler stays on screen
  // The last frame presented before the Enter shows the typed digit and the cursor after it.
  EXPECT_EQ(rig.console.lastFrame()[kRow - 1].substr(9, 7), "4▬▬");
  // Enter does not move the cursor, so it still stands after the typed digit.
  EXPECT_EQ(rig.ui.screen().cursorCol(), kCol + 1);
}

TEST(FieldEntry, EscHandsOverToTheVariantsTarget) {
  Rig rig;
  rig.console.Type("1").Press(kEsc);
  try {
    FieldEntry(rig.ui, TextVariant(false, "mainmenu"), kRow, kCol, kLen, "");
    // Reached only if FieldEntry returns; the hand-over leaves it by an exception, and there is no
    // result to look at.
    FAIL() << "Esc did not hand over";
  } catch (const HandOverSignal& handOver) {
    EXPECT_EQ(handOver.target, "mainmenu");
  }
}

TEST(FieldEntry, EscCanBeRefusedOrReturned) {
  Rig rig;
  FieldVariant refuse = TextVariant(true, "");
  refuse.esc = EscAction::kBeep;
  // Esc is refused and the loop goes on, so an Enter is needed to end the entry.
  rig.console.Press(kEsc).Press(kEnter);
  EXPECT_EQ(FieldEntry(rig.ui, refuse, kRow, kCol, kLen, "").entryText, "");
  EXPECT_EQ(rig.console.bells(), 1);

  FieldVariant leave = TextVariant(true, "");
  leave.esc = EscAction::kReturn;
  rig.console.Type("ab").Press(kEsc);
  const FieldEntryResult left = FieldEntry(rig.ui, leave, kRow, kCol, kLen, "");
  EXPECT_EQ(left.exit, FieldExit::kEscape);
  // Leaving by Esc does not discard the text; it is up to the caller to ignore it.
  EXPECT_EQ(left.entryText, "ab");
}

// Typing "ab" puts the cursor on cell 3, and Alt-S ends the first Edit without touching the cells.
// The second Edit is called without Start, which would empty the field, so "c" lands in cell 3.
TEST(FieldEntry, ExtraKeyReturnsAndEditingGoesOnAtTheSameCell) {
  Rig rig;
  FieldVariant variant = TextVariant(true, "mainmenu");
  variant.extraKeys = {kAltS};
  rig.console.Type("ab").Press(kAltS).Type("c").Press(kEnter);
  FieldEditor editor(rig.ui, variant, kRow, kCol, 5);
  editor.Start("");
  FieldEntryResult first = editor.Edit();
  EXPECT_EQ(first.exit, FieldExit::kExtraKey);
  EXPECT_EQ(first.key, kAltS);
  EXPECT_EQ(editor.position(), 3);
  EXPECT_EQ(editor.Edit().entryText, "abc");
}

TEST(FieldEntry, TheNumberFieldOptions) {
  Rig rig;
  rig.ui.SetColours(1, 6, 0);  // blue on brown
  const FieldVariant variant = NumberVariant();
  // Right moves to the second cell, yet "-" empties "123" and goes into the first one.
  rig.console.Press(kRight).Type("-5.x").Press(kEnter);
  const FieldEntryResult result = FieldEntry(rig.ui, variant, kRow, kCol, 5, "123");
  EXPECT_EQ(result.entryText, "-5.");  // the first character typed emptied the field
  EXPECT_EQ(rig.console.bells(), 1);   // x
  // The cells left over are blanks here, not fillers.
  EXPECT_EQ(rig.ui.screen().RowText(kRow).substr(9, 5), "-5.  ");
  // The fifth cell was never typed into, which shows that empty cells get the swapped colours too.
  EXPECT_EQ(rig.ui.screen().At(kRow, kCol + 4).attr, 1 * 16 + 6);  // brown on blue
}

TEST(Prompts, YesNoKeyFieldAndMenu) {
  Rig rig;
  // Three questions take one key apiece from this queue.
  rig.console.Type("yYn");
  EXPECT_TRUE(AskYesNoKey(rig.ui));
  EXPECT_TRUE(AskYesNoKey(rig.ui));
  EXPECT_FALSE(AskYesNoKey(rig.ui));
  // Enter alone accepts the default answer.
  rig.console.Press(kEnter);
  EXPECT_TRUE(AskYesNoField(rig.ui, TextVariant(false, "utility"), 13, 40, "Y"));
  rig.console.Type("n").Press(kEnter);
  EXPECT_FALSE(AskYesNoField(rig.ui, TextVariant(false, "utility"), 13, 40, "Y"));
  // The first menu call refuses x and stops at q, leaving F1 and s for the second, which refuses
  // F1. The bell count runs on through the whole test, hence 1 and then 2.
  rig.console.Type("xq").Press(kF1).Type("s");
  EXPECT_EQ(MenuChoice(rig.ui, "SQ"), 'Q');
  EXPECT_EQ(rig.console.bells(), 1);  // x sounded the error tone
  EXPECT_EQ(MenuChoice(rig.ui, "SQ"), 'S');
  EXPECT_EQ(rig.console.bells(), 2);
}

// The brace is the code right after z, so a range one too wide would turn it into "[".
TEST(WaitKeyUpper, UpperCasesLettersOnly) {
  Rig rig;
  rig.console.Type("a{").Press(kAltO);
  EXPECT_EQ(rig.ui.WaitKeyUpper(), Key::Char('A'));
  EXPECT_EQ(rig.ui.WaitKeyUpper(), Key::Char('{'));
  EXPECT_EQ(rig.ui.WaitKeyUpper(), kAltO);
}

// The wait aims at 58 + 3 = 61. When the seconds field comes round to 0 it counts as 60, and from
// then on 60 is added to each reading, so second 1 gives 61 and ends the wait.
TEST(TimedMessageWait, StartedAtSecond58WithThreeEndsAtSecond01) {
  Rig rig(58);
  rig.ui.TimedMessageWait(3);
  EXPECT_EQ(rig.clock.SecondsField(), 1);
  EXPECT_GE(rig.clock.nowMs(), 3000);
  EXPECT_LT(rig.clock.nowMs(), 3100);
  EXPECT_EQ(rig.console.bells(), 1);
}

// A start at 0 is first waited out until the field shows 1; the target is then 1 + 3 = 4, which
// comes four seconds after the beginning.
TEST(TimedMessageWait, StartedAtSecond00WaitsForSecond01First) {
  Rig rig(0);
  rig.ui.TimedMessageWait(3);
  EXPECT_GE(rig.clock.nowMs(), 4000);
  EXPECT_LT(rig.clock.nowMs(), 4100);
}

// From second 30, the values 0 and -5 are met at the first reading, and 61 aims at 91, which is
// second 31 after the wrap. The readings never pass 60 + 59 = 119, so 1000 and 32767 are ended by
// the monotonic bound of 61 seconds. The limit of 62500 ms leaves room for the tone and the last
// pause.
TEST(TimedMessageWait, BoundedForAnyStoredValueAndKeepsTypedKeys) {
  for (int seconds : {0, -5, 61, 1000, 32767}) {
    Rig rig(30);
    rig.console.Type("k");
    rig.ui.TimedMessageWait(seconds);
    EXPECT_LT(rig.clock.nowMs(), 62500) << seconds;
    // Neither the tone nor the wait reads keys, so the one typed beforehand is still queued.
    EXPECT_EQ(rig.console.KeysLeft(), 1u) << seconds;
  }
}

TEST(Update, ThrottlesPresentsWhileWorkingButWaitsAlwaysPresent) {
  Rig rig(0, 1);
  // No key is queued during the loop, because PollKey would consume it. The clock differs at each
  // reading, so PollKey's stride stays at 1.
  for (int i = 0; i < 10000; ++i) {
    rig.ui.PrintAt(5, 30, NumberForScreen(i));
    rig.ui.PollKey();
  }
  // Each poll reads the clock once or twice at 1 ms a reading: about 20 s of fake time.
  EXPECT_LT(rig.console.presents(), 1000);
  // The upper limit shows that frames are held back, this one that the screen still follows the
  // work.
  EXPECT_GT(rig.console.presents(), 10);
  rig.console.Type("x");
  rig.ui.PrintAt(1, 1, "final");
  // WaitKey presents whatever the time since the last frame, so both the new text and the last
  // number of the loop must be in it.
  rig.ui.WaitKey();
  EXPECT_EQ(rig.console.lastFrame()[0].substr(0, 5), "final");
  EXPECT_EQ(rig.console.lastFrame()[4].substr(29, 6), " 9999 ");
}

// Zero gets the blank of a number that is not negative; a minus takes the place of that blank.
TEST(NumberForScreen, SignBlankAndTrailingBlank) {
  EXPECT_EQ(NumberForScreen(5), " 5 ");
  EXPECT_EQ(NumberForScreen(0), " 0 ");
  EXPECT_EQ(NumberForScreen(-12), "-12 ");
}

// The width counts sign and commas: "1,234,567" just fills nine cells, "-1,000" gets three blanks
// before it, and "12,345,678" runs over rather than being cut. INT64_MIN is there because its
// positive counterpart does not fit in 64 bits.
TEST(CounterLine, ReadsAsItsFormatSays) {
  const struct {
    CounterFormat format;
    std::int64_t value;
    const char* text;
  } cases[] = {
      {{.signBlank = true, .trailingBlanks = 1}, 25, " 25 "},
      {{.signBlank = true, .trailingBlanks = 1}, -3, "-3 "},
      {{.grouped = true, .width = 9}, 1, "        1"},
      {{.grouped = true, .width = 9}, 1234567, "1,234,567"},
      {{.grouped = true, .width = 9}, 12345678, "12,345,678"},
      {{.grouped = true, .width = 9}, -1000, "   -1,000"},
      {{.grouped = true}, INT64_MIN, "-9,223,372,036,854,775,808"},
      {{.caption = "Record # ", .signBlank = true, .trailingBlanks = 6}, 7, "Record #  7      "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CounterText(c.format, c.value), c.text) << c.text;
    Rig rig;
    CounterLine line(rig.ui, 3, 5, c.format);
    line.Show(c.value);
    // The line starts at column 5, which is index 4 of the row's text.
    EXPECT_EQ(rig.ui.screen().RowText(3).substr(4, std::string(c.text).size()), c.text) << c.text;
  }
}

// The screen buffer counts every cell that changes: the counter writes only those.
TEST(CounterLine, WritesOnlyTheCellsThatChange) {
  Rig rig;
  ScreenBuffer& screen = rig.ui.screen();
  // Set before the line is made, since it takes the colours of that moment. They differ from those
  // of the cleared cells, so even the blanks count as changed the first time: six caption cells,
  // the sign blank, the digit and two trailing blanks make ten.
  screen.SetColours(14, 1, 0);
  CounterLine line(rig.ui, 7, 25, {.caption = "Rec # ", .signBlank = true, .trailingBlanks = 2});
  // The difference in the buffer's generation is the number of cells that changed during one Show.
  auto changedBy = [&](std::int64_t value) {
    const std::uint64_t before = screen.generation();
    line.Show(value);
    return screen.generation() - before;
  };
  auto shown = [&] { return screen.RowText(7).substr(24, 14); };
  EXPECT_EQ(changedBy(8), 10u);  // the whole line the first time
  EXPECT_EQ(shown(), "Rec #  8      ");
  EXPECT_EQ(screen.At(7, 25).attr, 0x1E);  // the console colours
  EXPECT_EQ(changedBy(8), 0u);
  EXPECT_EQ(changedBy(9), 1u);
  EXPECT_EQ(changedBy(10), 3u);  // "9  " becomes "10 ", a blank stays
  EXPECT_EQ(shown(), "Rec #  10     ");
  EXPECT_EQ(changedBy(19), 1u);
  // From 19, the 1 stays, three cells become 0, and the two trailing blanks move on to cells the
  // line had not reached before.
  EXPECT_EQ(changedBy(1000), 5u);  // two cells more, in the counter's colours
  // The 1 becomes 5 and three zeros become blanks; the old trailing blanks are blank already.
  EXPECT_EQ(changedBy(5), 4u);     // a shorter line blanks the cells it no longer reaches
  EXPECT_EQ(shown(), "Rec #  5      ");
  // The minus takes the cell of the sign blank, so the digit does not move.
  EXPECT_EQ(changedBy(-5), 1u);
  EXPECT_EQ(changedBy(-4), 1u);
  EXPECT_EQ(shown(), "Rec # -4      ");
  EXPECT_EQ(screen.cursorRow(), 1);  // the cursor is never moved
  EXPECT_EQ(screen.cursorCol(), 1);
}

// 41 and 42 differ in the last digit alone, so without Forget the second Show would write just the
// 2 onto the cleared row.
TEST(CounterLine, AfterForgetTheWholeLineIsWrittenAgain) {
  Rig rig;
  CounterLine line(rig.ui, 5, 30, {.signBlank = true, .trailingBlanks = 1});
  line.Show(41);
  rig.ui.ClearScreen();
  line.Forget();
  line.Show(42);
  EXPECT_EQ(rig.ui.screen().RowText(5).substr(29, 4), " 42 ");
}

// The caption alone is too long, and the constructor refuses it before any value is shown.
TEST(CounterLine, RefusesALineLongerThanTheRow) {
  Rig rig;
  const std::string caption(120, 'x');
  EXPECT_THROW(CounterLine(rig.ui, 1, 1, {.caption = caption}), std::invalid_argument);
}

TEST(ListCursorTest, KeysMoveWithinTheListAndThePageFollows) {
  // 30 entries, 12 shown.
  struct Step {
    Key key;
    int selected, top;
  };
  // The cursor carries over from step to step, so their order matters. The third PgDn stops at
  // entry 29 and pushes top to 36, which KeepInView brings back to 29. End then needs top at 29 -
  // 12 + 1 = 18, PgUp takes 12 off both, and Down to 18 scrolls by a single row to 7.
  const std::vector<Step> steps = {
      {kDown, 1, 0},       {kUp, 0, 0},   {kUp, 0, 0},    {kPageDown, 12, 12}, {kPageDown, 24, 24},
      {kPageDown, 29, 29}, {kHome, 0, 0}, {kEnd, 29, 18}, {kPageUp, 17, 6},    {kDown, 18, 7},
  };
  ListCursor cursor;
  for (const Step& step : steps) {
    ASSERT_TRUE(cursor.Move(step.key, 30, 12));
    // Called after each Move, as a screen has to do it, because the page keys shift top without
    // checking it.
    cursor.KeepInView(12);
    EXPECT_EQ(cursor.selected, step.selected);
    EXPECT_EQ(cursor.top, step.top);
  }
  // Enter is not a moving key: Move returns false, so a caller can handle it, and the choice stays
  // at 18.
  EXPECT_FALSE(cursor.Move(kEnter, 30, 12));
  EXPECT_EQ(cursor.selected, 18);
}

}  // namespace
}  // namespace brightpost
