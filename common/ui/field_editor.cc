/*
 * Edits one run of screen cells in place: the cells themselves hold the text, and the editor keeps
 * a 1-based cursor position, a typed flag and the swapped colours beside them. Start comes before
 * Edit, because it empties the cells, shows the initial text and resets that state. Edit then
 * takes keys in a loop, trying F1, Esc, the leaving keys and the editing keys in that order, and
 * beeps when none of them takes the key. The text is read back from the cells when the entry ends,
 * so anything else written there changes the result.
 */
#include "common/ui/field_editor.h"

#include <algorithm>
#include <utility>

#include "common/ui/hand_over.h"

namespace brightpost {

FieldVariant DigitsVariant(bool hasF10, std::string escTarget) {
  // The values follow the order of FieldVariant's members; the members left out keep their
  // defaults.
  return FieldVariant{true, hasF10, EscAction::kHandOver, std::move(escTarget), {}};
}

FieldVariant TextVariant(bool hasF10, std::string escTarget) {
  return FieldVariant{false, hasF10, EscAction::kHandOver, std::move(escTarget), {}};
}

FieldVariant NumberVariant() {
  return FieldVariant{.digitsOnly = true,
                      .hasF10 = true,
                      .esc = EscAction::kBeep,
                      .alsoAccepted = "-.",
                      .emptyCell = ' ',
                      .swappedColours = true,
                      .firstKeyEmpties = true};
}

FieldEditor::FieldEditor(Ui& ui, FieldVariant variant, int entryRow, int entryColumn,
                         int entryLength)
    : ui_(ui),
      variant_(std::move(variant)),
      row_(entryRow),
      column_(entryColumn),
      length_(std::max(entryLength, 0)) {}

std::uint8_t FieldEditor::CellAt(int index) const {
  // Cells count from 1, so index 1 is column_ itself.
  return ui_.screen().At(row_, column_ + index - 1).ch;
}

void FieldEditor::PutCell(int index, std::uint8_t ch) {
  if (variant_.swappedColours) {
    ui_.screen().Set(row_, column_ + index - 1, Cell{ch, swappedAttribute_});
    return;
  }
  const char c = static_cast<char>(ch);
  ui_.screen().PrintAt(row_, column_ + index - 1, std::string_view(&c, 1));
}

bool FieldEditor::Accepted(Key key) const {
  if (key.IsExtended()) return false;
  const std::uint8_t c = key.ascii;
  // The text range ends at 125, so } is accepted and ~ (126) is not.
  if (variant_.digitsOnly ? (c >= '0' && c <= '9') : (c >= 32 && c <= 125)) return true;
  return variant_.alsoAccepted.find(static_cast<char>(c)) != std::string_view::npos;
}

void FieldEditor::PlaceCursor() { ui_.screen().Locate(row_, column_ + position_ - 1); }

void FieldEditor::Start(std::string_view entryText) {
  ScreenBuffer& screen = ui_.screen();
  position_ = 1;
  typed_ = false;
  // The two colours change places, the old foreground cut to three bits to fit the background
  // half: blue (1) on brown (6) gives 0x16.
  swappedAttribute_ =
      static_cast<std::uint8_t>(((screen.foreground() & 7) << 4) | (screen.background() & 15));
  screen.SetCursorShape(CursorShape::kUnderline);
  screen.ShowCursor(true);
  for (int i = 1; i <= length_; ++i) PutCell(i, variant_.emptyCell);
  const bool show = !entryText.empty() && (variant_.digitsOnly || entryText != " ");
  if (show) {
    // Text longer than the field is cut, which keeps the writes inside it.
    const auto n = std::min<std::size_t>(entryText.size(), static_cast<std::size_t>(length_));
    for (std::size_t i = 0; i < n; ++i) PutCell(static_cast<int>(i) + 1, entryText[i]);
  }
  PlaceCursor();
}

std::string FieldEditor::CurrentText() const {
  int last = 0;
  for (int i = length_; i >= 1; --i) {
    const std::uint8_t ch = CellAt(i);
    if (ch != kFiller && ch != ' ' && ch != variant_.emptyCell) {
      last = i;
      break;
    }
  }
  std::string text;
  // Empty cells before the last character become blanks: 1, Right, 2 reads as "1 2".
  for (int i = 1; i <= last; ++i) {
    const std::uint8_t ch = CellAt(i);
    text += ch == kFiller || ch == variant_.emptyCell ? ' ' : static_cast<char>(ch);
  }
  return text;
}

FieldEntryResult FieldEditor::Edit() {
  for (;;) {
    PlaceCursor();
    ui_.screen().ShowCursor(true);
    const Key key = ui_.WaitKey();
    if (key == kF1) {  // the field starts again, empty
      Start("");
      continue;
    }
    if (key == kEsc) {
      if (const auto exit = OnEsc()) return {CurrentText(), *exit, key};
      continue;
    }
    if (const auto exit = LeavingKey(key)) return {CurrentText(), *exit, key};
    if (!OnEditingKey(key)) ui_.Beep();
  }
}

std::optional<FieldExit> FieldEditor::OnEsc() {
  switch (variant_.esc) {
    case EscAction::kHandOver:
      // HandOver throws, so control never runs on into the next case.
      HandOver(variant_.escTarget);
    case EscAction::kReturn:
      return FieldExit::kEscape;
    case EscAction::kBeep:
      break;
  }
  ui_.Beep();
  return std::nullopt;
}

std::optional<FieldExit> FieldEditor::LeavingKey(Key key) const {
  // Looked up first, so an extra key wins over its usual meaning in the tests below.
  if (std::find(variant_.extraKeys.begin(), variant_.extraKeys.end(), key) !=
      variant_.extraKeys.end()) {
    return FieldExit::kExtraKey;
  }
  if (key == kF10 && variant_.hasF10) return FieldExit::kFinish;
  if (key == kEnter || key == kDown) return FieldExit::kNext;
  if (key == kUp) return FieldExit::kBack;
  return std::nullopt;
}

bool FieldEditor::OnEditingKey(Key key) {
  // Left and Backspace work from the cell after the last one too; the other keys need a
  // cell under the cursor.
  if (key == kLeft) return MoveLeft();
  if (key == kBackspace) {
    if (!MoveLeft()) return false;
    DeleteAtCursor();
    return true;
  }
  // Right and typing can leave the cursor one past the last cell, where there is nothing to
  // change. A field of no cells starts in this state.
  if (position_ == length_ + 1) return false;
  if (key == kRight) {
    ++position_;
    return true;
  }
  if (Accepted(key)) {
    Type(key.ascii);
    return true;
  }
  if (key == kDel) {
    DeleteAtCursor();
    return true;
  }
  if (key == kIns) {
    InsertBlank();
    return true;
  }
  return false;
}

bool FieldEditor::MoveLeft() {
  if (position_ <= 1) return false;
  --position_;
  return true;
}

void FieldEditor::Type(std::uint8_t ch) {
  // Moving, Del and Ins do not set typed_, so a character typed after them still empties the field
  // and lands in the first cell.
  if (variant_.firstKeyEmpties && !typed_) {
    for (int i = 1; i <= length_; ++i) PutCell(i, variant_.emptyCell);
    position_ = 1;
  }
  typed_ = true;
  PutCell(position_, ch);
  ++position_;
}

void FieldEditor::DeleteAtCursor() {
  // Left to right, so that each cell is read before it is overwritten: Del on the B of "ABC" gives
  // "AC" and an empty last cell.
  for (int i = position_; i < length_; ++i) PutCell(i, CellAt(i + 1));
  if (length_ > 0) PutCell(length_, variant_.emptyCell);
}

void FieldEditor::InsertBlank() {
  // Right to left for the same reason; the character in the last cell is lost, so Ins on the B of
  // "ABC" gives "A B".
  for (int i = length_; i > position_; --i) PutCell(i, CellAt(i - 1));
  PutCell(position_, ' ');
}

FieldEntryResult FieldEntry(Ui& ui, const FieldVariant& variant, int entryRow, int entryColumn,
                            int entryLength, std::string_view entryText) {
  FieldEditor editor(ui, variant, entryRow, entryColumn, entryLength);
  editor.Start(entryText);
  return editor.Edit();
}

}  // namespace brightpost
