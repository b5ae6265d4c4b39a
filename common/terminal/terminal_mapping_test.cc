/*
 * Checks how attribute bytes, border colours, window sizes and character codes become what a
 * curses terminal can show. The colour tests mostly go in two steps: StyleOf or BorderStyle gives
 * a pair number, and PairColoursOf turns it back into two curses colours, so they needn't know how
 * pairs are numbered. Tables of cases drive the larger tests. The tests share no state and can run
 * in any order.
 */
#include "common/terminal/terminal_mapping.h"

#include <gtest/gtest.h>

#include <set>

namespace brightpost::terminal {
namespace {

// The low four bits of an attribute are the foreground, the next three the background and the top
// bit blink. For 0x4E on sixteen colours, background 4 (red) becomes curses 1, and foreground 14
// is bright 6, which becomes 3 + 8 = 11.
struct ColourCase {
  std::uint8_t attribute;
  ColourMode mode;
  short foreground;  // curses colours the pair must hold
  short background;
  bool bold;
  bool blink;
};

TEST(TerminalMapping, AttributeColours) {
  const ColourCase cases[] = {
      // DOS order (blue 1, cyan 3, red 4, brown 6) becomes curses order.
      {0x07, ColourMode::kSixteen, 7, 0, false, false},
      {0x1F, ColourMode::kSixteen, 15, 4, false, false},
      {0x4E, ColourMode::kSixteen, 11, 1, false, false},
      {0x30, ColourMode::kSixteen, 0, 6, false, false},
      {0x63, ColourMode::kSixteen, 6, 3, false, false},
      {0x08, ColourMode::kSixteen, 8, 0, false, false},
      {0x00, ColourMode::kSixteen, 0, 0, false, false},
      {0x8F, ColourMode::kSixteen, 15, 0, false, true},
      {0xF1, ColourMode::kSixteen, 4, 7, false, true},
      // Eight colours: bright foregrounds are bold.
      {0x07, ColourMode::kEight, 7, 0, false, false},
      {0x1F, ColourMode::kEight, 7, 4, true, false},
      {0x4E, ColourMode::kEight, 3, 1, true, false},
      {0x30, ColourMode::kEight, 0, 6, false, false},
      {0x70, ColourMode::kEight, 0, 7, false, false},
      {0x9A, ColourMode::kEight, 2, 4, true, true},
      {0x08, ColourMode::kEight, 0, 0, true, false},
      {0x00, ColourMode::kEight, 0, 0, false, false},
  };
  for (const ColourCase& c : cases) {
    CellStyle style = StyleOf(c.attribute, c.mode);
    SCOPED_TRACE(::testing::Message() << "attribute 0x" << std::hex << int(c.attribute)
                                      << (c.mode == ColourMode::kEight ? " on 8" : " on 16"));
    // Asserts rather than expects, so that a pair number out of range ends the test before
    // PairColoursOf is asked about it.
    ASSERT_GE(style.pair, 0);
    ASSERT_LT(style.pair, PairCount(c.mode));
    EXPECT_EQ(PairColoursOf(c.mode, style.pair), (PairColours{c.foreground, c.background}));
    EXPECT_EQ(style.bold, c.bold);
    EXPECT_EQ(style.blink, c.blink);
    // Black on black (0x00) must stay an ordinary pair in the colour modes; only the monochrome
    // table expects it blank.
    EXPECT_FALSE(style.blank);
  }
}

// Every colour combination has its own pair, within the pairs the terminal has.
TEST(TerminalMapping, PairsAreDistinct) {
  for (ColourMode mode : {ColourMode::kSixteen, ColourMode::kEight}) {
    std::set<int> seen;
    // Stops at 128 because the bit above is blink, which takes no part in choosing a pair.
    for (int attribute = 0; attribute < 128; ++attribute) {
      int fg = attribute & 15;
      int bg = attribute >> 4;
      if (mode == ColourMode::kEight && fg >= 8) continue;  // same pair as fg - 8, bold
      CellStyle style = StyleOf(static_cast<std::uint8_t>(attribute), mode);
      // A blank style would not go unnoticed: skipping it leaves the count below short.
      if (style.blank) continue;
      EXPECT_TRUE(seen.insert(style.pair).second) << "attribute " << attribute;
      PairColours colours = PairColoursOf(mode, style.pair);
      EXPECT_EQ(colours.background, kCursesColour[bg]) << "attribute " << attribute;
    }
    // 16 foregrounds by 8 backgrounds give 128 pairs; without the bright foregrounds, 8 by 8 give
    // 64.
    EXPECT_EQ(seen.size(), mode == ColourMode::kSixteen ? 128u : 64u);
  }
}

TEST(TerminalMapping, EightColoursUseEveryPair) {
  // 64 combinations in 64 pairs: pair 0 is ncurses' fixed white on black.
  EXPECT_EQ(StyleOf(0x07, ColourMode::kEight).pair, 0);
  EXPECT_EQ(PairColoursOf(ColourMode::kEight, 0), (PairColours{7, 0}));
  // Dark grey is bold black, so it needs the black on black pair that 0x00 also uses.
  CellStyle darkGrey = StyleOf(0x08, ColourMode::kEight);
  EXPECT_TRUE(darkGrey.bold);
  EXPECT_EQ(PairColoursOf(ColourMode::kEight, darkGrey.pair), (PairColours{0, 0}));
}

TEST(TerminalMapping, Monochrome) {
  struct Case {
    std::uint8_t attribute;
    CellStyle style;
  };
  // Cases are compared as whole styles, so a flag not named must be off: 0x1F has to be bold
  // without underline or reverse, although its background is not black.
  const Case cases[] = {
      {0x07, {}},
      {0x0F, {.bold = true}},
      {0x70, {.reverse = true}},
      {0x01, {.underline = true}},
      {0x09, {.bold = true, .underline = true}},
      {0x00, {.blank = true}},
      {0x87, {.blink = true}},
      {0x1F, {.bold = true}},  // a colour screen on a monochrome display
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StyleOf(c.attribute, ColourMode::kMonochrome), c.style)
        << "attribute " << int(c.attribute);
  }
}

TEST(TerminalMapping, Border) {
  // The border colour becomes the background of a pair with black in front: DOS 1 gives curses 4.
  // Colour 14 gives 11, a bright background that the three background bits of an attribute cannot
  // express.
  EXPECT_EQ(PairColoursOf(ColourMode::kSixteen, BorderStyle(1, ColourMode::kSixteen).pair),
            (PairColours{0, 4}));
  EXPECT_EQ(PairColoursOf(ColourMode::kSixteen, BorderStyle(14, ColourMode::kSixteen).pair),
            (PairColours{0, 11}));
  // With eight colours the bright bit is lost: 9 shows as 1, which is curses 4.
  EXPECT_EQ(PairColoursOf(ColourMode::kEight, BorderStyle(9, ColourMode::kEight).pair).background,
            4);
  EXPECT_TRUE(BorderStyle(4, ColourMode::kSixteen).blank);
  EXPECT_LT(BorderStyle(15, ColourMode::kSixteen).pair, PairCount(ColourMode::kSixteen));
}

TEST(TerminalMapping, Geometry) {
  struct Case {
    int rows, cols;
    Geometry expected;
  };
  // The offsets centre 80x25 in a larger window, rounding down: 31x100 gives (31 - 25) / 2 = 3 and
  // (100 - 80) / 2 = 10, while 26x81 gives 0 and 0. One short dimension is enough to count as too
  // small; then there are no offsets and the last value is the bottom row, counted from 0.
  const Case cases[] = {
      {25, 80, {25, 80, 0, 0, false, -1}}, {31, 100, {31, 100, 3, 10, false, -1}},
      {26, 81, {26, 81, 0, 0, false, -1}}, {50, 200, {50, 200, 12, 60, false, -1}},
      {20, 70, {20, 70, 0, 0, true, 19}},  {24, 120, {24, 120, 0, 0, true, 23}},
      {40, 79, {40, 79, 0, 0, true, 39}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GeometryFor(c.rows, c.cols), c.expected) << c.rows << "x" << c.cols;
  }
  EXPECT_EQ(SmallWindowNotice(GeometryFor(20, 70)),
            "Please enlarge the window to 80x25 (it is 70x20)");
  // The notice is cut to the window's width, here its first ten characters.
  EXPECT_EQ(SmallWindowNotice(GeometryFor(5, 10)), "Please enl");
}

// Double and mixed line characters fall back to the single-line forms, so 205 and 196 both give
// kHLine. A code without a line-drawing form, such as 22, gives kNone and has a plain ASCII
// substitute.
TEST(TerminalMapping, LineDrawingFallbacks) {
  EXPECT_EQ(AcsFallback(201), Acs::kUlCorner);
  EXPECT_EQ(AcsFallback(187), Acs::kUrCorner);
  EXPECT_EQ(AcsFallback(200), Acs::kLlCorner);
  EXPECT_EQ(AcsFallback(188), Acs::kLrCorner);
  EXPECT_EQ(AcsFallback(205), Acs::kHLine);
  EXPECT_EQ(AcsFallback(186), Acs::kVLine);
  EXPECT_EQ(AcsFallback(199), Acs::kLTee);
  EXPECT_EQ(AcsFallback(182), Acs::kRTee);
  EXPECT_EQ(AcsFallback(196), Acs::kHLine);
  EXPECT_EQ(AcsFallback(16), Acs::kRArrow);
  EXPECT_EQ(AcsFallback(22), Acs::kNone);
  EXPECT_EQ(AsciiFallback(22), '_');
  EXPECT_EQ(AsciiFallback('A'), 'A');
  EXPECT_EQ(AsciiFallback(255), ' ');
  EXPECT_EQ(AsciiFallback(1), '?');
}

}  // namespace
}  // namespace brightpost::terminal
