#pragma once
// The field editor: the line editor on one entry field of the screen, in the per-program
// variants of the suite (digits or text, with or without F10, what Esc does, the keys
// handed back to the caller).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/key.h"
#include "common/ui/ui.h"

namespace brightpost {

inline constexpr std::uint8_t kFiller = 22;  // ▬ in the empty cells of a field

// What Esc does in a field.
enum class EscAction {
  kHandOver,  // close all files and hand over to escTarget
  kBeep,      // refused like any other key
  kReturn,    // leave the field; the entry ends with FieldExit::kEscape
};

// The per-program variant of the field editor.
struct FieldVariant {
  bool digitsOnly = false;  // digits 0-9 only; otherwise codes 32-125
  bool hasF10 = false;      // F10 ends the field with FieldExit::kFinish
  EscAction esc = EscAction::kHandOver;
  std::string escTarget{};       // the program Esc hands over to
  std::vector<Key> extraKeys{};  // keys returned to the caller (Alt-O, Alt-S, F3, ...)
  // The edit-mask number fields of the selection screens differ in these.
  std::string_view alsoAccepted{};   // characters accepted besides the above ("-." for numbers)
  std::uint8_t emptyCell = kFiller;  // what an empty cell of the field shows
  bool swappedColours = false;       // cells in the console colours swapped, not as they are
  bool firstKeyEmpties = false;      // the first character typed empties the field first
};

// The variants of the suite's programs.
FieldVariant DigitsVariant(bool hasF10, std::string escTarget);  // printcfg (F10), colorcfg
FieldVariant TextVariant(bool hasF10, std::string escTarget);    // exchange, combine, merge options
// The edit-mask number fields of the selection screens: digits, a sign and a point on
// blank cells in the window's colours swapped; F10 ends, Esc is refused, and the first
// character typed replaces the shown text.
FieldVariant NumberVariant();

// How a field entry ended.
enum class FieldExit {
  kNext,      // Enter or Down: on to the next field
  kBack,      // Up: back to the field before
  kFinish,    // F10, in the variants that have it: the screen is done
  kEscape,    // Esc, with EscAction::kReturn
  kExtraKey,  // one of the variant's extra keys (which one is the result's key)
};

struct FieldEntryResult {
  std::string entryText;  // cells up to the last one that is neither filler nor blank
  FieldExit exit = FieldExit::kNext;
  Key key = kEnter;  // the key that ended the entry
};

// The line editor on one field of the screen. The field's content lives in the cells.
class FieldEditor {
 public:
  FieldEditor(Ui& ui, FieldVariant variant, int entryRow, int entryColumn, int entryLength);
  // Shows the field: the empty cell (filler) in every cell, then the initial text (unless
  // empty, or a single blank in the text variants); the cursor on the first cell,
  // underlined.
  void Start(std::string_view entryText);
  // Edits until Enter, Down, Up, F10 (when the variant has it), Esc (kReturn) or an extra
  // key. After an extra key the caller may call Edit again to go on in the same field
  // with the cursor where it was. Esc with kHandOver throws HandOverSignal.
  FieldEntryResult Edit();
  int position() const { return position_; }
  // The text the field shows now (the finishing rule, without ending the edit).
  std::string CurrentText() const;

 private:
  void PutCell(int index, std::uint8_t ch);
  std::uint8_t CellAt(int index) const;
  void PlaceCursor();
  bool Accepted(Key key) const;
  // The keys, by what they do. Esc: hands over (throws), ends the field, or is refused
  // with a beep (nullopt).
  std::optional<FieldExit> OnEsc();
  // The keys that end the field: the variant's extra keys, F10, Enter, Down, Up.
  std::optional<FieldExit> LeavingKey(Key key) const;
  // The keys that move the cursor or change the cells; false for a key refused here.
  bool OnEditingKey(Key key);
  bool MoveLeft();             // false at the first cell
  void Type(std::uint8_t ch);  // at the cursor, which moves on
  void DeleteAtCursor();       // the cells after it move left
  void InsertBlank();          // a blank at the cursor, the cells after it move right
  Ui& ui_;
  FieldVariant variant_;
  int row_;
  int column_;
  int length_;
  int position_ = 1;
  std::uint8_t swappedAttribute_ = 7;  // with swappedColours, from the colours at Start
  bool typed_ = false;                 // a character was typed since Start
};

// FieldEntry: one field edited from start to end.
FieldEntryResult FieldEntry(Ui& ui, const FieldVariant& variant, int entryRow, int entryColumn,
                            int entryLength, std::string_view entryText);

}  // namespace brightpost
