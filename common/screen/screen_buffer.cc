/*
 * Keeps the text screen as one row-by-row array of cells, with a cursor, console colours and a
 * generation counter that rises when any of them changes. Text arrives by two paths: FastPrint
 * takes an attribute and leaves the cursor alone, while Print uses the console colours and moves
 * the cursor through Locate. The box functions are built on Locate and FastPrint. One call may
 * raise the counter several times, so a reader should test whether it differs, not by how much.
 */
#include "common/screen/screen_buffer.h"

#include <algorithm>
#include <cstring>

#include "common/screen/cp437.h"

namespace brightpost {
namespace {

constexpr std::uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr std::uint8_t kHorizontal = 205, kVertical = 186;

bool OnScreen(int row, int col) {
  return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}
// Turns a position counted from 1 into an array index: (1, 1) is 0, (2, 1) is 80 and (25, 80) is
// 1999. It checks nothing, so callers must pass a position on the screen.
int Index(int row, int col) { return (row - 1) * kScreenCols + (col - 1); }

}  // namespace

ScreenBuffer::ScreenBuffer() { cells_.fill(Cell{}); }

Cell ScreenBuffer::At(int row, int col) const {
  return OnScreen(row, col) ? cells_[Index(row, col)] : Cell{};
}

void ScreenBuffer::Set(int row, int col, Cell cell) {
  if (!OnScreen(row, col)) return;
  Cell& target = cells_[Index(row, col)];
  // Writing an equal cell leaves the generation alone, so redrawing the same content does not
  // count as a change.
  if (target == cell) return;
  target = cell;
  ++generation_;
}

void ScreenBuffer::Locate(int row, int col) {
  // Clamping here keeps the cursor on the screen at all times, which lets FastPrint index from it
  // without a check.
  row = std::clamp(row, 1, kScreenRows);
  col = std::clamp(col, 1, kScreenCols);
  if (row == cursorRow_ && col == cursorCol_) return;
  cursorRow_ = row;
  cursorCol_ = col;
  ++generation_;
}

void ScreenBuffer::ShowCursor(bool visible) {
  if (visible == cursorVisible_) return;
  cursorVisible_ = visible;
  ++generation_;
}

void ScreenBuffer::SetCursorShape(CursorShape shape) {
  if (shape == cursorShape_) return;
  cursorShape_ = shape;
  ++generation_;
}

void ScreenBuffer::SetColours(int foreground, int background, int border) {
  foreground_ = foreground;
  background_ = background;
  border_ = border;
  ++generation_;
}

std::uint8_t ScreenBuffer::TextAttribute() const {
  // A foreground of 16 or more is the blinking form of foreground - 16.
  const int fg = foreground_ & 15;
  const int blink = (foreground_ & 16) ? 0x80 : 0;
  // The background keeps three bits because bit 7 is the blink flag. Foreground 30 on background 1
  // gives 0x80 | 0x10 | 14 = 0x9E.
  return static_cast<std::uint8_t>(blink | ((background_ & 7) << 4) | fg);
}

// Counts along the array, so the step to the next row needs no code: two characters from (3, 80)
// land on (3, 80) and (4, 1). Codes 28 and 29 are stored as characters here, unlike in Print.
void ScreenBuffer::FastPrint(std::string_view text, int attribute) {
  const auto attr = static_cast<std::uint8_t>(attribute & 0xFF);
  int index = Index(cursorRow_, cursorCol_);
  for (char c : text) {
    if (index >= kScreenRows * kScreenCols) break;
    Cell cell{static_cast<std::uint8_t>(c), attr};
    if (!(cells_[index] == cell)) {
      cells_[index] = cell;
      ++generation_;
    }
    ++index;
  }
}

void ScreenBuffer::Print(std::string_view text) {
  const std::uint8_t attr = TextAttribute();
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    // Moves without writing a cell. From column 1 it goes to column 80 of the row above; at (1, 1)
    // it stays.
    if (ch == 29) {  // cursor one cell left
      if (cursorCol_ > 1) {
        Locate(cursorRow_, cursorCol_ - 1);
      } else if (cursorRow_ > 1) {
        Locate(cursorRow_ - 1, kScreenCols);
      }
      continue;
    }
    if (ch == 28) {  // cursor one cell right
      if (cursorCol_ < kScreenCols) {
        Locate(cursorRow_, cursorCol_ + 1);
      } else if (cursorRow_ < kScreenRows) {
        Locate(cursorRow_ + 1, 1);
      }
      continue;
    }
    // The cell is written before the cursor moves on; after (4, 80) the next character goes to (5,
    // 1).
    Set(cursorRow_, cursorCol_, Cell{ch, attr});
    if (cursorCol_ < kScreenCols) {
      Locate(cursorRow_, cursorCol_ + 1);
    } else if (cursorRow_ < kScreenRows) {
      Locate(cursorRow_ + 1, 1);
    }
  }
}

void ScreenBuffer::PrintAt(int row, int col, std::string_view text) {
  Locate(row, col);
  Print(text);
}

// Sets the cursor directly, so the whole clear is one generation step, counted even when the
// screen was already blank. Cursor shape and visibility are kept.
void ScreenBuffer::ClearScreen() {
  const Cell blank{' ', TextAttribute()};
  cells_.fill(blank);
  cursorRow_ = 1;
  cursorCol_ = 1;
  ++generation_;
}

// Each row takes 160 bytes, so all 25 fill the buffer's 4000 exactly. The row numbers are not
// stored: RestoreRows needs the same top and bottom to put the rows back in place. The buffer's
// cursor fields are left to the caller.
void ScreenBuffer::SaveRows(int top, int bottom, ScreenSaveBuffer& buffer) const {
  top = std::max(top, 1);
  bottom = std::min(bottom, kScreenRows);
  std::size_t out = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& cell = cells_[Index(row, col)];
      buffer.cells[out++] = cell.ch;
      buffer.cells[out++] = cell.attr;
    }
  }
}

void ScreenBuffer::RestoreRows(int top, int bottom, const ScreenSaveBuffer& buffer) {
  top = std::max(top, 1);
  bottom = std::min(bottom, kScreenRows);
  std::size_t in = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      cells_[Index(row, col)] = Cell{buffer.cells[in], buffer.cells[in + 1]};
      in += 2;
    }
  }
  ++generation_;
}

std::string ScreenBuffer::RowText(int row) const {
  std::string out;
  // A row outside the screen gives 80 blanks, because At returns a blank cell there.
  for (int col = 1; col <= kScreenCols; ++col) AppendUtf8(out, Cp437ToUnicode(At(row, col).ch));
  return out;
}

// Trimming bytes cannot cut a character in half, since a UTF-8 multi-byte sequence never contains
// 0x20. Bytes 0 and 255 show as blanks, so they are trimmed as well.
std::string ScreenBuffer::RowTextTrimmed(int row) const {
  std::string out = RowText(row);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void DrawBox(ScreenBuffer& screen, const BoxGeometry& box, int screenAttribute) {
  // FastPrint does not advance the cursor, so each cell needs its own Locate.
  auto put = [&](int row, int col, std::uint8_t ch) {
    screen.Locate(row, col);
    const char c = static_cast<char>(ch);
    screen.FastPrint(std::string_view(&c, 1), screenAttribute);
  };
  put(box.boxTop, box.boxLeft, kTopLeft);
  // The edges run from one past a corner to one before the next, leaving the corner characters
  // intact.
  for (int r = box.boxTop + 1; r <= box.boxBottom - 1; ++r) put(r, box.boxLeft, kVertical);
  put(box.boxBottom, box.boxLeft, kBottomLeft);
  for (int c = box.boxLeft + 1; c <= box.boxRight - 1; ++c) put(box.boxBottom, c, kHorizontal);
  put(box.boxBottom, box.boxRight, kBottomRight);
  for (int r = box.boxBottom - 1; r >= box.boxTop + 1; --r) put(r, box.boxRight, kVertical);
  put(box.boxTop, box.boxRight, kTopRight);
  for (int c = box.boxRight - 1; c >= box.boxLeft + 1; --c) put(box.boxTop, c, kHorizontal);
}

void ClearBoxInside(ScreenBuffer& screen, const BoxGeometry& box, int attribute) {
  const int width = box.boxRight - box.boxLeft - 1;
  // A box without inner columns has nothing to clear, and a negative width must not reach the cast
  // to size_t below. Edges at columns 10 and 20 give 9 blanks, columns 11 to 19.
  if (width <= 0) return;
  const std::string blanks(static_cast<std::size_t>(width), ' ');
  const int row = screen.cursorRow(), col = screen.cursorCol();
  for (int r = box.boxTop + 1; r <= box.boxBottom - 1; ++r) {
    screen.Locate(r, box.boxLeft + 1);
    screen.FastPrint(blanks, attribute);
  }
  // Puts the cursor back where the caller had it, which DrawBox does not do.
  screen.Locate(row, col);
}

}  // namespace brightpost
