#include "colorcfg/colour_cycle.h"

#include <gtest/gtest.h>

#include <set>

namespace brightpost::colorcfg {
namespace {

TEST(ColourCycle, OneStepAndTheExtraStepAtMostOnce) {
  struct Case {
    char key;  // F foreground, B background, D border
    int foreground, background, border;
    int expected;
  } cases[] = {
      // Foreground: one step on, wrapping 15 -> 0.
      {'F', 7, 1, 0, 8},
      {'F', 14, 1, 0, 15},
      {'F', 15, 1, 0, 0},
      // The step that would equal the background is skipped once.
      {'F', 5, 6, 0, 7},
      {'F', 0, 1, 0, 2},
      {'F', 14, 7, 0, 15},
      // Dark grey on black and black on black are skipped.
      {'F', 7, 0, 0, 9},
      {'F', 15, 0, 0, 1},
      {'F', 6, 7, 0, 8},
      // Black on a stored background of 8 (only a file can hold it) is skipped too.
      {'F', 15, 8, 0, 1},
      // The extra step wraps (a stored background of 15): 15 is refused, then 16 -> 0.
      {'F', 14, 15, 0, 0},
      // Background: one step on in 0-7, wrapping 7 -> 0.
      {'B', 7, 6, 0, 0},
      {'B', 7, 5, 0, 6},
      {'B', 15, 7, 0, 0},
      // Equal to the foreground is skipped once, also across the wrap.
      {'B', 3, 2, 0, 4},
      {'B', 0, 7, 0, 1},
      // Dark grey on black is skipped.
      {'B', 8, 7, 0, 1},
      {'B', 8, 3, 0, 4},
      // A value outside the range (from a damaged file) starts again from 0.
      {'B', 7, 9, 0, 0},
      {'B', 0, 9, 0, 1},
      {'B', 7, -3, 0, 0},
      {'F', 20, 1, 0, 0},
      {'F', -2, 0, 0, 1},
      // Border: every value, no skips, whatever the text colours.
      {'D', 7, 0, 0, 1},
      {'D', 7, 0, 7, 8},
      {'D', 0, 0, 15, 0},
      {'D', 0, 0, 20, 5},
      {'D', 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    int got = 0;
    switch (c.key) {
      case 'F':
        got = NextForeground(c.foreground, c.background);
        break;
      case 'B':
        got = NextBackground(c.foreground, c.background);
        break;
      default:
        got = NextBorder(c.border);
        break;
    }
    EXPECT_EQ(got, c.expected) << c.key << " from foreground " << c.foreground << " on background "
                               << c.background << ", border " << c.border;
  }
}

// Over every pair a user can reach, cycling never hides the text and never leaves the range.
TEST(ColourCycle, NeverHidesTheTextOverEveryPair) {
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      const int f = NextForeground(foreground, background);
      EXPECT_TRUE(f >= 0 && f < 16) << foreground << " on " << background;
      EXPECT_NE(f, background) << foreground << " on " << background;
      if (background == 0) {
        EXPECT_TRUE(f != 0 && f != 8) << foreground << " on 0";
      }
      const int b = NextBackground(foreground, background);
      EXPECT_TRUE(b >= 0 && b < 8) << foreground << " on " << background;
      EXPECT_NE(b, foreground) << foreground << " on " << background;
      if (foreground == 8) {
        EXPECT_NE(b, 0) << "8 on " << background;
      }
    }
  }
}

TEST(ColourCycle, PressingFOnBlackVisitsFourteenColoursAndBorderAllSixteen) {
  std::set<int> seen;
  int foreground = 7;
  for (int i = 0; i < 14; ++i) {
    foreground = NextForeground(foreground, 0);
    seen.insert(foreground);
  }
  EXPECT_EQ(foreground, 7);  // back where it started after the fourteen colours
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}));

  std::set<int> borders;
  int border = 0;
  for (int i = 0; i < 16; ++i) {
    border = NextBorder(border);
    borders.insert(border);
  }
  EXPECT_EQ(border, 0);
  EXPECT_EQ(borders.size(), 16u);
}

}  // namespace
}  // namespace brightpost::colorcfg
