#pragma once
// DateEntry: a date field edited with the caller's field editor, normalised to
// MM/DD/YY and YYMMDD, with the invalid-date message and a fresh entry on refusal.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/ui/field_editor.h"
#include "common/ui/ui.h"

namespace brightpost::selection {

inline constexpr char kInvalidDateText[] = "<<< Invalid Date >>>";
inline constexpr char kNoDateText[] = "00/00/00";

// The caller's variant of the field editor: edits `length` cells at (row, column)
// starting from `text` and returns how the entry ended.
using FieldEntryRunner =
    std::function<FieldEntryResult(int row, int column, int length, std::string_view text)>;

// Where a date field and its message sit.
struct DatePlace {
  int row = 1;
  int column = 1;
  int cells = 8;
  int messageRow = 1;
  int messageColumn = 1;
};

struct DateEntryResult {
  std::string rememberedText;   // MM/DD/YY, "00/00/00" for an empty entry
  std::int32_t dateNumber = 0;  // YYMMDD; 0 for no date
  FieldEntryResult entry;       // how the accepted entry ended (Up, F10, ...)
};

// Edits the date field starting from the remembered text ("00/00/00" shows as an
// empty field). A month above 12 or a day above 31 shows kInvalidDateText at the
// message place for messageSeconds, blanks it and starts again with an empty field.
// An accepted date is printed over the field with the console colours.
DateEntryResult DateEntry(Ui& ui, const FieldEntryRunner& entry, const DatePlace& place,
                          std::string_view remembered, int messageSeconds);

}  // namespace brightpost::selection
