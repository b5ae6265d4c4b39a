/*
 * Checks the mask arithmetic, the two number texts and the keyed entry on a simulated screen. The
 * text tests are tables of values and expected strings. The entry tests queue their keys first and
 * then call NumberBench::Run, which returns once an ending key has been accepted; afterwards they
 * look at the result, the bells and the screen cells.
 */
#include "selection/number_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/date_entry.h"
#include "selection/screen_test_support.h"

namespace brightpost::selection {
namespace {

using screen_test::ScreenBench;
using screen_test::Snapshot;

TEST(NumberMaskTest, UserFieldMaskHasTwelveCellsAndThirteenColumns) {
  const NumberMask mask = ParseNumberMask(kUserNumberMask);
  EXPECT_EQ(mask.integerDigits, 9);
  EXPECT_EQ(mask.decimals, 2);
  EXPECT_EQ(mask.cells(), 12);
  EXPECT_EQ(mask.outputWidth(), 13);
}

// The two forms treat the sign differently: -3 is "3.00" when grouped but "-3" when stored. The
// read-back check compares for exact equality, so storing a two-decimal value must not shift it.
TEST(NumberTextTest, GroupedAndStoredForms) {
  struct Case {
    double value;
    const char* grouped;
    const char* stored;
  };
  const Case cases[] = {
      {0, "0.00", " 0"},
      {0.5, "0.50", " .5"},
      {12, "12.00", " 12"},
      {100, "100.00", " 100"},
      {1000, "1,000.00", " 1000"},
      {1234.5, "1,234.50", " 1234.5"},
      {1234.56, "1,234.56", " 1234.56"},
      {999999999.99, "999,999,999.99", " 999999999.99"},
      {123456789.12, "123,456,789.12", " 123456789.12"},
      {-3, "3.00", "-3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupedNumber(c.value), c.grouped) << c.value;
    EXPECT_EQ(RangeNumberText(c.value), c.stored) << c.value;
    EXPECT_EQ(ReadNumber(RangeNumberText(c.value)), c.value) << "read back: " << c.value;
  }
}

// Each part is cut separately. "123456789012" keeps its first nine digits, and "1.2.3" splits at
// its first point into "1" and "2.3", whose first two characters still read as 1.2.
TEST(NumberTextTest, MaskCutsTheTypedParts) {
  const NumberMask mask = ParseNumberMask(kUserNumberMask);
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1234.567", 1234.56},
      {"123456789012", 123456789},
      {" 1234.50", 1234.5},
      {" 123456789.1", 123456789.1},  // a leading blank does not count as a digit
      {"12 34", 1234},
      {"-5", -5},
      {"", 0},
      {"1.2.3", 1.2},
      {".5", 0.5},
      {"-", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskedEntryValue(c.text, mask), c.value) << "'" << c.text << "'";
  }
}

// Puts the field at row 8, column 7; the cell positions checked in the tests below depend on this.
struct NumberBench : ScreenBench {
  NumberEntryResult Run(double value) {
    ui().SetColours(1, 6, 0);  // a window's colours: blue on brown
    return NumberEntry(ui(), 8, 7, kUserNumberMask, value);
  }
};

TEST(NumberEntryTest, EditingKeysWorkOnBlankCells) {
  struct Case {
    const char* name;
    double initial;
    std::vector<Key> keys;
    double value;
    int bells;
  };
  const Key k1 = Key::Char('1');
  const Key k2 = Key::Char('2');
  const Key k5 = Key::Char('5');
  // In the Del case 125 is typed, two Lefts reach the 2, and deleting it leaves 15. In the last
  // case twelve 1s fill the cells and the thirteenth, Right and Del each beep; the mask then cuts
  // the twelve digits to nine.
  const Case cases[] = {
      {"typing replaces the shown text", 1234.5, {k5, kEnter}, 5, 0},
      {"Enter keeps the shown value", 1234.5, {kEnter}, 1234.5, 0},
      {"Right then a digit keeps the rest", 1234.5, {kRight, kRight, kEnter}, 1234.5, 0},
      {"Backspace closes up", 0, {k1, k2, kLeft, kBackspace, kEnter}, 2, 0},
      {"Del closes up", 0, {k1, k2, k5, kLeft, kLeft, kDel, kEnter}, 15, 0},
      {"Ins opens a blank", 0, {k1, k2, kLeft, kIns, k5, kEnter}, 152, 0},
      {"Left at the first cell beeps", 0, {kLeft, k1, kEnter}, 1, 1},
      {"F1 empties the field", 1234.5, {kF1, kEnter}, 0, 0},
      {"Esc and letters beep", 0, {kEsc, Key::Char('a'), k1, kEnter}, 1, 2},
      {"past the field only the ending keys work",
       0,
       {k1, k1, k1, k1, k1, k1, k1, k1, k1, k1, k1, k1, k1, kRight, kDel, kEnter},
       111111111,
       3},
  };
  for (const Case& c : cases) {
    // A new bench per case starts the bell count and the key queue afresh.
    NumberBench bench;
    for (const Key& key : c.keys) bench.keys().Press(key);
    const NumberEntryResult result = bench.Run(c.initial);
    EXPECT_EQ(result.value, c.value) << c.name;
    EXPECT_EQ(bench.bells(), c.bells) << c.name;
  }
}

TEST(NumberEntryTest, NegativeValuesAreRefusedAndTheEntryStartsAgain) {
  NumberBench bench;
  std::vector<Snapshot> shots;
  bench.keys().Type("-5").Press(kUp);
  // The snapshot falls between the refused -5 and the 7, so it shows the restarted field: blank,
  // with neither the -5 nor the initial 3 in it. The Up that ended the refused entry is not
  // returned; the second one is.
  bench.SnapshotInto(shots).Type("7").Press(kUp);
  const NumberEntryResult result = bench.Run(3);
  EXPECT_EQ(result.value, 7);
  EXPECT_EQ(result.exit, FieldExit::kBack);
  EXPECT_EQ(bench.bells(), 1);
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 8, 7, 13), std::string(13, ' '));
}

TEST(NumberEntryTest, ShowsTheFieldInSwappedColoursAndTheValueByTheMask) {
  NumberBench bench;
  std::vector<Snapshot> shots;
  bench.SnapshotInto(shots).Press(kF10);
  const NumberEntryResult result = bench.Run(123456789.12);
  EXPECT_EQ(result.exit, FieldExit::kFinish);
  EXPECT_EQ(result.value, 123456789.12) << "no digit lost to the leading blank";
  const Snapshot& field = shots.at(0);
  EXPECT_EQ(test_support::CellsText(field.rows, 8, 7, 13), "123456789.12 ");
  // Cells are indexed from 0 by (row - 1) * 80 + column - 1, and an attribute is background * 16 +
  // foreground. Index 7 * 80 + 18 is therefore column 19, the first one after the twelve cells.
  EXPECT_EQ(field.cells[7 * 80 + 6].attr, 1 * 16 + 6) << "field cells: brown on blue";
  EXPECT_EQ(field.cells[7 * 80 + 18].attr, 6 * 16 + 1) << "the comma column: window colours";
  EXPECT_EQ(field.cursorCol, 7);
  EXPECT_EQ(bench.Cells(8, 7, 14), "123,456,789.12");
  EXPECT_EQ(bench.screen().At(8, 7).attr, 6 * 16 + 1);
}

}  // namespace
}  // namespace brightpost::selection
