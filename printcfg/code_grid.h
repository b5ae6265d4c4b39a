#pragma once
// The code-grid screens of the printer set-up: rows of ten code slots bound to the
// set-up record, drawn with their labels, explanation lines, dividers and box, and
// entered slot by slot (Up goes back, F10 jumps to the confirmation question).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/screen/screen_buffer.h"
#include "common/ui/ui.h"

namespace brightpost::printcfg {

inline constexpr int kSlotsPerRow = 10;

// One grid row: its screen row and its 20-character label (drawn from column 5).
struct GridRow {
  int screenRow;
  std::string label;
};

// What differs between the four grid screens; the geometry of a row is the same on all.
struct CodeGridScreen {
  std::vector<GridRow> rows;
  std::vector<std::pair<int, std::string>> explanation;  // (row, text) at column 10
  std::vector<int> dividerRows;
  int questionRow = 0;
  int f10Row = 0;
  BoxGeometry box;
};

// The screen of the printer on LPT1 (printer 1) or LPT2 (printer 2): four mode rows.
CodeGridScreen LptCodesScreen(int printer);
CodeGridScreen FormFeedScreen();
CodeGridScreen BarcodeScreen();

// The slot's value as the field starts with it: decimal digits, no sign and no blank.
std::string SlotText(int value);
// Where Up in slot `slot` (0-based, reading order) goes: the previous slot of its row, or
// slot 1 of the row above from a row's first slot; -1 on the very first slot (refused).
int SlotAfterUp(int slot);

// Draws the screen on a cleared screen: the rows with filler and the non-zero values, the
// question and the F10 line, the box, the dividers and the explanation lines.
void DrawCodeGrid(Ui& ui, const CodeGridScreen& screen, std::span<const std::int16_t> slots,
                  int screenAttribute);
// Enters the slots (rows x 10 values, stored as they are entered) until the question is
// answered y or Y; any other answer goes back to slot 1. Esc in a slot hands over to
// "utility" (HandOverSignal).
void EnterCodes(Ui& ui, const CodeGridScreen& screen, std::span<std::int16_t> slots);

}  // namespace brightpost::printcfg
