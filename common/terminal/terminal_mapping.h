#pragma once
// The pure half of the terminal console: how an attribute byte becomes terminal
// colours, where the 80x25 block sits in a window of any size, and which stand-in a
// CP437 glyph gets where the locale cannot show it. No ncurses here, so it is tested
// without a terminal.

#include <cstdint>
#include <string>

namespace brightpost::terminal {

// What the terminal can show: no colours (the monochrome display), 8 colours (bright
// foregrounds as bold) or 16 and more (bright foregrounds as colours 8-15).
enum class ColourMode { kMonochrome, kEight, kSixteen };

// The curses colour number of each DOS colour 0-7 (DOS puts blue first, curses red).
inline constexpr short kCursesColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How one attribute byte (or the border colour) is drawn.
struct CellStyle {
  short pair = 0;        // colour pair number (0 in monochrome)
  bool bold = false;     // bright foreground on 8 colours; intensity on monochrome
  bool blink = false;    // attribute bit 7
  bool reverse = false;  // monochrome: dark on light
  bool underline = false;
  bool blank = false;  // the glyph is not shown (black on black, or invisible)
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// The pairs a mode uses are 0..PairCount-1; pair 0 is ncurses' own white on black,
// the others are set up with the colours PairColoursOf gives.
int PairCount(ColourMode mode);
// The foreground and background curses colours of pair `pair` (0 <= pair < PairCount).
struct PairColours {
  short foreground;
  short background;
  friend bool operator==(const PairColours&, const PairColours&) = default;
};
PairColours PairColoursOf(ColourMode mode, int pair);

// The style of attribute byte `attribute`: foreground bits 0-3, background bits 4-6,
// blink bit 7.
CellStyle StyleOf(std::uint8_t attribute, ColourMode mode);
// The style of the cells around the 80x25 block: blanks in the border colour (0-15).
CellStyle BorderStyle(int border, ColourMode mode);

// Where the 80x25 block goes in a window of rows x cols: centred when it is larger;
// when it is smaller, drawn from the top-left with the last visible row given to a
// notice asking for a larger window.
struct Geometry {
  int rows = 25;
  int cols = 80;
  int top = 0;   // window row of screen row 1
  int left = 0;  // window column of screen column 1
  bool tooSmall = false;
  int noticeRow = -1;  // window row of the notice, or -1
  friend bool operator==(const Geometry&, const Geometry&) = default;
};
Geometry GeometryFor(int rows, int cols);
// The notice shown while the window is too small, cut to the window's width.
std::string SmallWindowNotice(const Geometry& geometry);

// The terminal's line-drawing characters that stand in for CP437 glyphs in a locale
// that cannot show them (double lines become single ones).
enum class Acs {
  kNone,
  kUlCorner,
  kUrCorner,
  kLlCorner,
  kLrCorner,
  kHLine,
  kVLine,
  kLTee,
  kRTee,
  kBTee,
  kTTee,
  kPlus,
  kCkBoard,
  kBlock,
  kRArrow,
  kLArrow,
  kUArrow,
  kDArrow,
  kDegree,
  kPlMinus,
  kBullet,
  kLEqual,
  kGEqual,
  kPi,
  kSterling,
};
Acs AcsFallback(std::uint8_t ch);
// The last resort: an ASCII character for a CP437 glyph ('_' for the field filler).
char AsciiFallback(std::uint8_t ch);

}  // namespace brightpost::terminal
