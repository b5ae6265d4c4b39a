#pragma once
// The screen services every program of the suite uses: the cell buffer with its
// console, key waits, the two tones, the timed error message, pop-up save and
// restore, the field editor and the prompt patterns. Screens only write cells;
// the console is brought up to date before every wait and at most ~30 times a
// second while a program works.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/console.h"
#include "common/screen/screen_buffer.h"

namespace brightpost {

// Thrown to end the program and start another one of the suite (HandOver). The stack
// unwinds, closing every file, before the program runner restores the terminal and
// starts the target.
struct HandOverSignal {
  std::string target;
};

// Ends this program and starts `target` in its place. Never returns.
[[noreturn]] void HandOver(std::string target);

inline constexpr std::uint8_t kMarker = 16;     // ► after a prompt, then one blank
inline constexpr std::uint8_t kFiller = 22;     // ▬ in the empty cells of a field
inline constexpr char kMarkerText[] = "\x10 ";  // the marker and its blank

class Ui {
 public:
  Ui(Console& console, Clock& clock);

  ScreenBuffer& screen() { return screen_; }
  Console& console() { return console_; }
  Clock& clock() { return clock_; }

  // The console colours and their attribute (background * 16 + foreground).
  void SetColours(int foreground, int background, int border) {
    screen_.SetColours(foreground, background, border);
  }
  // Teletype printing with the console colours at (row, col); the cursor moves on.
  void PrintAt(int row, int col, std::string_view text) { screen_.PrintAt(row, col, text); }
  // Cells written directly with an attribute from (row, col); the cursor stays there.
  void FastPrintAt(int row, int col, std::string_view text, int attribute);
  void ClearScreen() { screen_.ClearScreen(); }
  void DrawBox(const BoxGeometry& box, int attribute) {
    brightpost::DrawBox(screen_, box, attribute);
  }
  void ShowCursor(bool visible) { screen_.ShowCursor(visible); }

  // Brings the console up to date now (a flush point).
  void Refresh();
  // Brings the console up to date if it changed and ~33 ms have passed since the last time.
  void Update();
  // A key if one is waiting (it is consumed), else nullopt; never waits. Cheap: call it
  // once per record.
  std::optional<Key> PollKey();
  // Reads and drops up to `count` keys that are already waiting.
  void DiscardPendingKeys(int count);

  // The next key (the console is brought up to date first).
  Key WaitKey();
  // As WaitKey, with a-z turned into A-Z (an extended key is never changed).
  Key WaitKeyUpper();
  // The console's short beep.
  void Beep();
  // The error tone: the bell, then a pause of about 0.27 s in which typed keys are kept.
  void ErrorTone();
  // The error tone, then waits on the clock's seconds field until `seconds` have passed
  // (between seconds - 1 and seconds, counted from the next change of second when it
  // shows 0). Keys typed meanwhile stay queued. Bounded for any stored value.
  void TimedMessageWait(int seconds);

  // Pop-up pattern: remember the cursor and save all 25 rows; restore both.
  void SaveScreen(ScreenSaveBuffer& buffer) const;
  void RestoreScreen(const ScreenSaveBuffer& buffer);

 private:
  Console& console_;
  Clock& clock_;
  ScreenBuffer screen_;
  std::uint64_t presentedGeneration_ = ~std::uint64_t{0};
  std::int64_t lastPresentMs_ = -1000;
  // PollKey's clock readings: one per pollStride_ polls of a changed screen.
  int pollStride_ = 1;
  int pollsUnread_ = 0;
  std::int64_t lastPollMs_ = -1;
};

// A number as the suite's screens print it: a leading blank for its sign (or "-") and a
// trailing blank (" 5 ", "-12 ").
std::string NumberForScreen(long long value);

// What Esc does in a field.
enum class EscAction {
  kHandOver,  // close all files and hand over to escTarget
  kBeep,      // refused like any other key
  kReturn,    // leave the field; the result has escPressed set
};

// The per-program variant of the field editor.
struct FieldVariant {
  bool digitsOnly = false;  // digits 0-9 only; otherwise codes 32-125
  bool hasF10 = false;      // F10 ends the field with f10Pressed
  EscAction esc = EscAction::kHandOver;
  std::string escTarget;       // the program Esc hands over to
  std::vector<Key> extraKeys;  // keys returned to the caller (Alt-O, Alt-S, F3, ...)
};

// The variants of the suite's programs.
FieldVariant DigitsVariant(bool hasF10, std::string escTarget);  // printcfg (F10), colorcfg
FieldVariant TextVariant(bool hasF10, std::string escTarget);    // exchange, combine, merge options

struct FieldEntryResult {
  std::string entryText;  // cells up to the last one that is neither filler nor blank
  bool upPressed = false;
  bool f10Pressed = false;
  bool escPressed = false;      // only with EscAction::kReturn
  std::optional<Key> extraKey;  // the field was left by one of the variant's extra keys
};

// The line editor on one field of the screen. The field's content lives in the cells.
class FieldEditor {
 public:
  FieldEditor(Ui& ui, FieldVariant variant, int entryRow, int entryColumn, int entryLength);
  // Shows the field: filler in every cell, then the initial text (unless empty, or a
  // single blank in the text variants); the cursor on the first cell, underlined.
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
  Ui& ui_;
  FieldVariant variant_;
  int row_;
  int column_;
  int length_;
  int position_ = 1;
};

// FieldEntry: one field edited from start to end.
FieldEntryResult FieldEntry(Ui& ui, const FieldVariant& variant, int entryRow, int entryColumn,
                            int entryLength, std::string_view entryText);

// One-key Y/N question: reads a key (no upper-casing); y or Y is yes, anything else no.
bool AskYesNoKey(Ui& ui);
// One-character Y/N field at (row, col) with a default; yes when the answer is Y or y.
bool AskYesNoField(Ui& ui, const FieldVariant& variant, int row, int col,
                   std::string_view defaultAnswer);
// Option menu: reads keys with WaitKeyUpper until one of `options` arrives; every other
// key sounds the error tone. Returns the (upper-case) option character.
char MenuChoice(Ui& ui, std::string_view options);

}  // namespace brightpost
