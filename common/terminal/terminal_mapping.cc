/*
 * Turns display attributes, window sizes and glyph codes into what a terminal can draw, by
 * arithmetic and fixed tables with no stored state. StyleOf and BorderStyle choose colour pair
 * numbers, and PairColoursOf reverses the same numbering to tell which colours a pair must be
 * given, so the two directions have to change together. GeometryFor places the 80x25 block, and
 * its result feeds SmallWindowNotice. The two fallback functions are independent lookups, the
 * second serving glyphs for which the first has no line-drawing character.
 */
#include "common/terminal/terminal_mapping.h"

#include <cstdio>

namespace brightpost::terminal {

namespace {

// Sixteen and more colours: pair 1 + bg * 16 + fg for the 128 attribute colours, then
// 16 pairs for the border fill (black on each of the 16 colours).
constexpr int kSixteenCellPairs = 128;
constexpr int kSixteenBorderBase = 1 + kSixteenCellPairs;

// Eight colours: the terminal has only 64 pairs, and pair 0 is fixed as white on
// black (ncurses draws it with explicit colours, as long as default colours are not
// asked for). So pair bg * 8 + fg, except that white on black and black on black swap.
constexpr int kEightBlackOnBlack = 7;

// The swap keeps the numbers within 0-63: white on black (7) becomes 0, black on black (0) becomes
// 7, and blue on black stays 1.
int EightPair(int fg, int bg) {
  int pair = bg * 8 + fg;
  if (pair == 7) return 0;
  if (pair == 0) return kEightBlackOnBlack;
  return pair;
}

// Bit 3 survives the reordering as an offset of 8: DOS 9 (bright blue) gives 4 + 8 = 12.
short SixteenColour(int dos) {
  return static_cast<short>(kCursesColour[dos & 7] + ((dos & 8) != 0 ? 8 : 0));
}

}  // namespace

int PairCount(ColourMode mode) {
  switch (mode) {
    case ColourMode::kSixteen:
      return kSixteenBorderBase + 16;
    case ColourMode::kEight:
      return 64;
    case ColourMode::kMonochrome:
      break;
  }
  return 1;
}

PairColours PairColoursOf(ColourMode mode, int pair) {
  if (mode == ColourMode::kSixteen) {
    if (pair >= kSixteenBorderBase) {
      return {kCursesColour[0], SixteenColour(pair - kSixteenBorderBase)};
    }
    // Undoes the 1 + bg * 16 + fg of StyleOf: attribute 0x1E is pair 31, so index 30 gives back
    // foreground 14 (curses 11) and background 1 (curses 4).
    int index = pair - 1;
    return {SixteenColour(index % 16), kCursesColour[(index / 16) & 7]};
  }
  if (mode == ColourMode::kEight) {
    // The swap in EightPair is its own inverse, so applying it again recovers bg * 8 + fg.
    int index = pair == 0 ? 7 : pair == kEightBlackOnBlack ? 0 : pair;
    return {kCursesColour[index % 8], kCursesColour[(index / 8) & 7]};
  }
  return {7, 0};
}

CellStyle StyleOf(std::uint8_t attribute, ColourMode mode) {
  int fg = attribute & 15;
  int bg = (attribute >> 4) & 7;
  CellStyle style;
  // Bit 7 is blink in every mode, which is why backgrounds here stop at 7.
  style.blink = (attribute & 0x80) != 0;
  switch (mode) {
    case ColourMode::kSixteen:
      style.pair = static_cast<short>(1 + bg * 16 + fg);
      break;
    case ColourMode::kEight:
      // A pair holds only colours 0-7, so the bright bit travels as bold: 0x1E becomes pair 14
      // with bold.
      style.bold = (fg & 8) != 0;
      style.pair = static_cast<short>(EightPair(fg & 7, bg));
      break;
    case ColourMode::kMonochrome:
      // As a monochrome adapter showed the colour attributes: dark on light is
      // reverse video, blue on black underlined, black on black invisible, the
      // intensity bit bold.
      style.bold = (fg & 8) != 0;
      if ((fg & 7) == 0 && bg != 0) {
        style.reverse = true;
      } else if ((fg & 7) == 0 && bg == 0) {
        style.blank = true;
        // Bold is dropped so that 0x08 is as invisible as 0x00.
        style.bold = false;
      } else if ((fg & 7) == 1 && bg == 0) {
        style.underline = true;
      }
      break;
  }
  return style;
}

CellStyle BorderStyle(int border, ColourMode mode) {
  CellStyle style;
  style.blank = true;
  switch (mode) {
    case ColourMode::kSixteen:
      style.pair = static_cast<short>(kSixteenBorderBase + (border & 15));
      break;
    case ColourMode::kEight:
      // The bright bit of the border is lost here: 12 and 4 both give pair 32.
      style.pair = static_cast<short>(EightPair(0, border & 7));
      break;
    case ColourMode::kMonochrome:
      break;
  }
  return style;
}

Geometry GeometryFor(int rows, int cols) {
  Geometry g;
  g.rows = rows < 1 ? 1 : rows;
  g.cols = cols < 1 ? 1 : cols;
  g.tooSmall = g.rows < 25 || g.cols < 80;
  // An odd surplus leaves the extra row below: 30 rows give top 2, with 3 rows underneath.
  g.top = g.rows > 25 ? (g.rows - 25) / 2 : 0;
  g.left = g.cols > 80 ? (g.cols - 80) / 2 : 0;
  // One short dimension is enough to cancel centring in both: 40x70 would otherwise keep top 7.
  if (g.tooSmall) {
    g.top = 0;
    g.left = 0;
    g.noticeRow = g.rows - 1;
  }
  return g;
}

std::string SmallWindowNotice(const Geometry& geometry) {
  char text[96];
  std::snprintf(text, sizeof text, "Please enlarge the window to 80x25 (it is %dx%d)",
                geometry.cols, geometry.rows);
  std::string notice = text;
  // The text is plain ASCII, so cutting bytes cuts columns.
  if (static_cast<int>(notice.size()) > geometry.cols) notice.resize(geometry.cols);
  return notice;
}

Acs AcsFallback(std::uint8_t ch) {
  switch (ch) {
    case 201:
    case 218:
    case 213:
    case 214:
      return Acs::kUlCorner;
    case 187:
    case 191:
    case 183:
    case 184:
      return Acs::kUrCorner;
    case 200:
    case 192:
    case 211:
    case 212:
      return Acs::kLlCorner;
    case 188:
    case 217:
    case 189:
    case 190:
      return Acs::kLrCorner;
    case 205:
    case 196:
      return Acs::kHLine;
    case 186:
    case 179:
      return Acs::kVLine;
    case 199:
    case 195:
    case 204:
    case 198:
      return Acs::kLTee;
    case 182:
    case 180:
    case 185:
    case 181:
      return Acs::kRTee;
    case 202:
    case 207:
    case 193:
    case 208:
      return Acs::kBTee;
    case 203:
    case 194:
    case 209:
    case 210:
      return Acs::kTTee;
    case 206:
    case 197:
    case 215:
    case 216:
      return Acs::kPlus;
    case 176:
    case 177:
    case 178:
      return Acs::kCkBoard;
    case 219:
      return Acs::kBlock;
    case 16:
      return Acs::kRArrow;
    case 17:
      return Acs::kLArrow;
    case 24:
    case 30:
      return Acs::kUArrow;
    case 25:
    case 31:
      return Acs::kDArrow;
    case 248:
      return Acs::kDegree;
    case 241:
      return Acs::kPlMinus;
    case 249:
    case 250:
      return Acs::kBullet;
    case 243:
      return Acs::kLEqual;
    case 242:
      return Acs::kGEqual;
    case 227:
      return Acs::kPi;
    case 156:
      return Acs::kSterling;
    default:
      return Acs::kNone;
  }
}

char AsciiFallback(std::uint8_t ch) {
  if (ch >= 32 && ch < 127) return static_cast<char>(ch);
  // Codes 0 and 255 are blank in CP437, so a question mark would show something where nothing
  // belongs.
  if (ch == 0 || ch == 255) return ' ';
  if (ch == 22) return '_';
  return '?';
}

}  // namespace brightpost::terminal
