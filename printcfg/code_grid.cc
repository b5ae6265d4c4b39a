/*
 * Describes, draws and edits screens of printer control codes laid out as labelled rows of
 * three-digit slots. Three builders return the screen descriptions; DrawCodeGrid paints one with
 * the stored values, and EnterCodes then edits the same values in place until the user confirms
 * them. Both take the slots as one flat sequence, row after row, in which 0 means unused. The span
 * must not hold more slots than the screen's rows provide, because the row lookup is unchecked.
 */
#include "printcfg/code_grid.h"

#include <cstdlib>

#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"

namespace brightpost::printcfg {
namespace {

constexpr char kUtility[] = "utility";
constexpr int kLabelColumn = 5;
// Must equal the label column plus the 20-character label plus the length of kMarkerText, or
// values land beside their fillers.
constexpr int kFirstSlotColumn = 27;
// Three cells of value plus the two of the ", " that DrawCodeGrid puts between fillers; change
// them together.
constexpr int kSlotStride = 5;
constexpr int kSlotWidth = 3;
constexpr int kExplanationColumn = 10;
constexpr int kQuestionColumn = 5;
constexpr int kF10Column = 45;
constexpr char kQuestion[] = "Is everything correct ? (Y/N)...";
constexpr char kF10Text[] = "Press F10 when finished.";

// Single-byte character codes, not UTF-8, so each fills exactly one char of the divider string.
constexpr std::uint8_t kDividerLeft = 199;   // ╟
constexpr std::uint8_t kDividerLine = 196;   // ─
constexpr std::uint8_t kDividerRight = 182;  // ╢

// The column repeats on each row: slot 0 is at 27, slot 1 at 32, and slot kSlotsPerRow at 27
// again. Callers find the screen row by dividing by kSlotsPerRow.
int SlotColumn(int slot) { return kFirstSlotColumn + kSlotStride * (slot % kSlotsPerRow); }

// A value right-aligned in the slot's three cells. A stored value too wide for them (only a
// damaged file holds one) shows its first three digits, as the field then starts with.
std::string SlotCells(int value) {
  // The cut also protects the padding below: with a longer text the unsigned subtraction would
  // wrap to a huge count. 7 gives two blanks and "7"; 1234 gives "123".
  std::string text = SlotText(value).substr(0, kSlotWidth);
  return std::string(kSlotWidth - text.size(), ' ') + text;
}

// The field's text as a number: blanks are skipped, an empty text is 0.
int DigitsValue(std::string_view text) {
  int value = 0;
  for (char c : text) {
    // Any other character is passed over without ending the number, so " 27" and "2 7" both give
    // 27.
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Four grid rows, so up to four times kSlotsPerRow slots. `printer` only appears in the heading;
// the caller picks the slots that belong to it. Labels are padded to 20 characters to keep the
// slots aligned.
CodeGridScreen LptCodesScreen(int printer) {
  const std::string port = "LPT" + std::to_string(printer);
  return CodeGridScreen{
      {{9, "8 lines per inch    "},
       {11, "6 lines per inch    "},
       {13, "Condensed (16.7 cpi)"},
       {15, "Regular (10 cpi)    "}},
      {{2, "Enter the control codes for the printer attached to " + port + "."},
       {3, "There are 10 spaces available for each set of codes. Usually,"},
       {4, "just 1 or 2 codes are needed for each printer mode, so just"},
       {5, "enter the values necessary starting from the left, leaving"},
       {6, "the unused values blank (or 0). All numbers are in decimal:"}},
      {7, 17},
      19,
      20,
      {1, 3, 21, 79},
  };
}

CodeGridScreen FormFeedScreen() {
  return CodeGridScreen{
      {{9, "     Form Feed      "}},
      {{2, "There is a label printing option which allows you to print"},
       {3, "directly onto single envelopes or paper using an envelope "},
       {4, "feeder, sheet feeder, or automatic envelope printer. Enter"},
       {5, "the printer control codes for your printer to do the form "},
       {6, "feed after each label is printed:"}},
      {7, 11},
      13,
      16,
      {1, 3, 17, 79},
  };
}

// The explanation lies on both sides of the grid, on rows 2 to 7 and 19 to 23; each line carries
// its own screen row.
CodeGridScreen BarcodeScreen() {
  return CodeGridScreen{
      {{9, "Insert barcode after"}},
      {{2, "Some printers that automatically print barcodes for you"},
       {3, "require that you print a special code and then follow "},
       {4, "that code with a nine digit zip code in the form 12345-6789"},
       {5, "or 123456789. Brightpost will print the code followed by the "},
       {6, "zip code and your printer will do the rest. If your code is hex,"},
       {7, "be sure to enter the decimal equivalent:"},
       {19, "Note: if you want to print barcodes using this option,"},
       {20, "      make sure you answer the question 'Does your printer"},
       {21, "      print barcodes automatically?' with a Yes. This"},
       {22, "      question is in the labels routine after the Label"},
       {23, "      print options screen."}},
      {8, 11},
      13,
      16,
      {1, 3, 17, 79},
  };
}

// Drops the sign, so a negative stored value shows as its magnitude.
std::string SlotText(int value) { return std::to_string(std::abs(value)); }

// The first slot of a row goes to the first slot of the row above; any other goes one to the left.
// Slot 0 has nowhere to go and gives -1.
int SlotAfterUp(int slot) {
  if (slot <= 0) return -1;
  if (slot % kSlotsPerRow == 0) return slot - kSlotsPerRow;
  return slot - 1;
}

// Paints fillers first and the non-zero values over them, so the order of the two loops matters.
void DrawCodeGrid(Ui& ui, const CodeGridScreen& screen, std::span<const std::int16_t> slots,
                  int screenAttribute) {
  const std::string filler(kSlotWidth, static_cast<char>(kFiller));
  for (const GridRow& row : screen.rows) {
    std::string line = row.label + kMarkerText;
    for (int j = 0; j < kSlotsPerRow; ++j) line += j == 0 ? filler : ", " + filler;
    ui.PrintAt(row.screenRow, kLabelColumn, line);
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    // An unused slot keeps its filler here; once visited in EnterCodes it shows a 0 instead.
    if (slots[k] == 0) continue;
    const int slot = static_cast<int>(k);
    ui.PrintAt(screen.rows[k / kSlotsPerRow].screenRow, SlotColumn(slot), SlotCells(slots[k]));
  }
  ui.PrintAt(screen.questionRow, kQuestionColumn, kQuestion);
  ui.PrintAt(screen.f10Row, kF10Column, kF10Text);
  ui.DrawBox(screen.box, screenAttribute);
  // Cells between the box's edges: with edges at 3 and 79 this is 75, and the two end pieces make
  // the divider 77 wide.
  const int width = screen.box.boxRight - screen.box.boxLeft - 1;
  const std::string divider =
      static_cast<char>(kDividerLeft) +
      std::string(static_cast<std::size_t>(width), static_cast<char>(kDividerLine)) +
      static_cast<char>(kDividerRight);
  // Printed after the box, since the end pieces replace cells of its left and right edges.
  for (int row : screen.dividerRows) ui.PrintAt(row, screen.box.boxLeft, divider);
  for (const auto& [row, text] : screen.explanation) ui.PrintAt(row, kExplanationColumn, text);
}

// Returns only after a Yes. Any other answer starts again at slot 0 with the values entered so
// far. An empty span goes straight to the question.
void EnterCodes(Ui& ui, const CodeGridScreen& screen, std::span<std::int16_t> slots) {
  const FieldVariant variant = DigitsVariant(true, kUtility);
  const int count = static_cast<int>(slots.size());
  for (;;) {
    int k = 0;
    while (k < count) {
      const int row = screen.rows[static_cast<std::size_t>(k / kSlotsPerRow)].screenRow;
      const int column = SlotColumn(k);
      std::int16_t& value = slots[static_cast<std::size_t>(k)];
      const FieldEntryResult result =
          FieldEntry(ui, variant, row, column, kSlotWidth, SlotText(value));
      // Stored through the reference before the exit is looked at, so going back or finishing also
      // keeps what was typed. An emptied field becomes 0.
      value = static_cast<std::int16_t>(DigitsValue(result.entryText));
      ui.PrintAt(row, column, SlotCells(value));
      if (result.exit == FieldExit::kBack) {
        const int previous = SlotAfterUp(k);
        if (previous < 0) {
          // `k` is unchanged here, so slot 0 is simply edited again.
          ui.ErrorTone();
        } else {
          k = previous;
        }
        continue;
      }
      // Leaves the slots after this one as they were and goes on to the question.
      if (result.exit == FieldExit::kFinish) break;
      ++k;
    }
    ui.PrintAt(screen.questionRow, kQuestionColumn, kQuestion);
    if (AskYesNoKey(ui)) return;
  }
}

}  // namespace brightpost::printcfg
