#pragma once
// The counter of a working screen: a number that changes with every record (the record
// being processed, the restart position), with an optional caption before it. Its cells
// are written straight into the screen buffer, and only those that change: while a
// number differs from the one shown before in its last digit alone (nine numbers in ten
// of a count in steps of one), that digit is all that is formatted and written.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ui/ui.h"

namespace brightpost {

// How a counter's line reads.
struct CounterFormat {
  std::string_view caption{};  // fixed text before the number, drawn with it
  bool signBlank = false;      // a blank before a number that is not negative (" 25 ")
  bool grouped = false;        // thousands separated by commas ("1,234,567")
  int width = 0;               // the number with its sign right-aligned in at least this many cells
  int trailingBlanks = 0;      // blanks after the number
};

class CounterLine {
 public:
  // The line starts at (row, column) in the console colours of the moment. The cursor
  // is never moved (the working screens hide it). Throws std::invalid_argument for a
  // format longer than a screen row.
  CounterLine(Ui& ui, int row, int column, const CounterFormat& format);

  // Shows `value`: the cells that differ from the line shown before, and blanks where a
  // shorter line no longer reaches.
  void Show(std::int64_t value) {
    if (drawn_ && value >= 0 && value_ >= 0 && value / 10 == value_ / 10) {
      // The same line but for its last digit: the walks' case, kept small enough to inline.
      if (value != value_) Draw(lastDigit_, static_cast<char>('0' + value % 10));
      value_ = value;
      return;
    }
    ShowWhole(value);
  }
  // The screen was drawn again under the line: the next Show writes all of its cells.
  void Forget() { drawn_ = false; }

 private:
  static constexpr std::size_t kCapacity = 128;
  void ShowWhole(std::int64_t value);
  // Writes a cell of the line; SetCell only when it differs from the line shown.
  void Draw(std::size_t index, char c);
  void SetCell(std::size_t index, char c);

  ScreenBuffer& screen_;
  int row_;
  int column_;
  std::uint8_t attribute_;
  CounterFormat format_;
  std::size_t captionLength_;
  std::array<char, kCapacity> text_{};  // the line in the cells (the caption first)
  std::size_t length_ = 0;              // of the line in the cells
  std::size_t lastDigit_ = 0;           // where its last digit is
  std::int64_t value_ = 0;              // shown in the cells, once drawn_
  bool drawn_ = false;
};

// The text of the line for `value`, as CounterLine shows it.
std::string CounterText(const CounterFormat& format, std::int64_t value);

}  // namespace brightpost
