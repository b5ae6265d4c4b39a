#pragma once
// Numbers on the selection screens: the edit-mask number editor of the user-field
// range window, the mask's reading of a typed number, and the number texts the
// screens show and store.

#include <string>
#include <string_view>

#include "common/ui/field_editor.h"
#include "common/ui/ui.h"

namespace brightpost::selection {

// The mask of the user-field range window's numeric fields.
inline constexpr char kUserNumberMask[] = "#########,.##";

// What a mask such as "#########,.##" sets: each # a digit position, the point a
// position too, each comma one more column of formatted output.
struct NumberMask {
  int integerDigits = 0;  // # before the point
  int decimals = 0;       // # after the point
  bool hasPoint = false;
  int commas = 0;
  // Cells of the entry field (digits and point) and columns of the formatted value.
  int cells() const { return integerDigits + (hasPoint ? 1 : 0) + decimals; }
  int outputWidth() const { return cells() + commas; }
};
NumberMask ParseNumberMask(std::string_view mask);

// The magnitude of value with two decimals and its thousands separated by commas
// ("1,234.50", "0.50"); a value that is not finite reads as 0.
std::string GroupedNumber(double value);

// The stored text of a number: a blank (or "-") and its digits with at most two
// decimals, no trailing zeros, no point when whole and no 0 before the point
// (" 1234.5", " .5", " 0"). Always read back exactly by ReadNumber.
std::string RangeNumberText(double value);

// The value of the text an edit-mask field ends with: split at its first point,
// blanks dropped, the integer part cut to its first `integerDigits` characters and
// the decimals to their first `decimals`, then read as a number.
double MaskedEntryValue(std::string_view text, const NumberMask& mask);

struct NumberEntryResult {
  double value = 0;                   // never negative
  FieldExit exit = FieldExit::kNext;  // kNext, kBack or kFinish
};

// NumberEntry: edits one non-negative number at (row, column) under `mask`, in the
// screen colours of the window it sits in (field cells in those colours swapped).
// Ends with F10, Enter, Down or Up; a negative value is refused with the error tone
// and the entry starts again empty. The value is then shown formatted by the mask.
NumberEntryResult NumberEntry(Ui& ui, int row, int column, std::string_view mask, double value);

}  // namespace brightpost::selection
