#pragma once
// The screen service every program of the suite uses: the cell buffer with its
// console, key waits, the two tones, the timed error message, pop-up save and
// restore (the field editor and the prompts are built on it). Screens only write cells;
// the console is brought up to date before every wait and at most ~30 times a
// second while a program works.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/console/console.h"
#include "common/screen/screen_buffer.h"

namespace brightpost {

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

}  // namespace brightpost
