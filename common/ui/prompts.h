#pragma once
// The suite's prompt patterns: the marker after a prompt, the one-key and one-field
// Y/N questions and the option menu.

#include <cstdint>
#include <string_view>

#include "common/ui/field_editor.h"
#include "common/ui/ui.h"

namespace brightpost {

inline constexpr std::uint8_t kMarker = 16;     // ► after a prompt, then one blank
inline constexpr char kMarkerText[] = "\x10 ";  // the marker and its blank

// One-key Y/N question: reads a key (no upper-casing); y or Y is yes, anything else no.
bool AskYesNoKey(Ui& ui);
// One-character Y/N field at (row, col) with a default; yes when the answer is Y or y.
bool AskYesNoField(Ui& ui, const FieldVariant& variant, int row, int col,
                   std::string_view defaultAnswer);
// Option menu: reads keys with WaitKeyUpper until one of `options` arrives; every other
// key sounds the error tone. Returns the (upper-case) option character.
char MenuChoice(Ui& ui, std::string_view options);

}  // namespace brightpost
