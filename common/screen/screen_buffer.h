#pragma once
// The 80x25 text screen as memory: cells of a CP437 character and an attribute,
// the cursor (position, visibility, shape) and the console colours. Screens only
// write cells here; a console presents the buffer when it decides to.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brightpost {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : std::uint8_t { kBlock, kUnderline };

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// 2000 cells (4000 bytes) in the screen's own layout: character byte, then attribute
// byte, row by row. Pop-ups save all 25 rows here, with the cursor row and column.
struct ScreenSaveBuffer {
  std::array<std::uint8_t, 4000> cells{};
  int cursorRow = 1;
  int cursorCol = 1;
};

// Box geometry: the rows and columns of the corners, set by the caller before DrawBox.
struct BoxGeometry {
  int boxTop = 1;
  int boxLeft = 1;
  int boxBottom = 25;
  int boxRight = 80;
};

class ScreenBuffer {
 public:
  ScreenBuffer();

  // Rows 1-25, columns 1-80. Out-of-range positions read a blank and write nothing.
  Cell At(int row, int col) const;
  void Set(int row, int col, Cell cell);

  // Cursor. Locate clamps to the screen.
  void Locate(int row, int col);
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  void ShowCursor(bool visible);
  bool cursorVisible() const { return cursorVisible_; }
  void SetCursorShape(CursorShape shape);
  CursorShape cursorShape() const { return cursorShape_; }

  // Console colours used by Print and ClearScreen (the teletype path).
  void SetColours(int foreground, int background, int border);
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int border() const { return border_; }
  // background * 16 + foreground of the console colours (blink bit kept from fg >= 16).
  std::uint8_t TextAttribute() const;

  // Writes text from the cursor's cell with the attribute's low byte; past column 80 it
  // goes on at column 1 of the next row; past (25, 80) it is dropped. The cursor stays.
  void FastPrint(std::string_view text, int attribute);
  // The teletype path: writes at the cursor with the console colours and moves the
  // cursor on; code 29 moves it one cell left, 28 one cell right. Never scrolls: text
  // past (25, 80) is dropped and the cursor stays at the last cell.
  void Print(std::string_view text);
  // Locate then Print.
  void PrintAt(int row, int col, std::string_view text);
  // All cells blank in the console colours; cursor to (1, 1).
  void ClearScreen();

  // Copies rows top..bottom into the buffer from its start (row top first), and back.
  void SaveRows(int top, int bottom, ScreenSaveBuffer& buffer) const;
  void RestoreRows(int top, int bottom, const ScreenSaveBuffer& buffer);

  // Row text as UTF-8 through the CP437 table (tests and diagnostics).
  std::string RowText(int row) const;
  // Row text with trailing blanks removed.
  std::string RowTextTrimmed(int row) const;
  // Bumped on every change that a console must show.
  std::uint64_t generation() const { return generation_; }

 private:
  std::array<Cell, kScreenRows * kScreenCols> cells_{};
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool cursorVisible_ = true;
  CursorShape cursorShape_ = CursorShape::kUnderline;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  std::uint64_t generation_ = 0;
};

// Draws the double-line frame in the suite's order (top-left, left edge down,
// bottom-left, bottom edge rightwards, bottom-right, right edge up, top-right, top
// edge leftwards), each cell through the cursor and FastPrint; the inside is not
// touched and the cursor is left on the last cell written.
void DrawBox(ScreenBuffer& screen, const BoxGeometry& box, int screenAttribute);

// Prints boxRight - boxLeft - 1 blanks with the attribute on every inner row.
void ClearBoxInside(ScreenBuffer& screen, const BoxGeometry& box, int attribute);

}  // namespace brightpost
