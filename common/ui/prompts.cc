/*
 * Builds the suite's yes/no questions and option menu on the key waits and the field editor.
 */
#include "common/ui/prompts.h"

namespace brightpost {

bool AskYesNoKey(Ui& ui) {
  const Key key = ui.WaitKey();
  return key.ascii == 'y' || key.ascii == 'Y';
}

bool AskYesNoField(Ui& ui, const FieldVariant& variant, int row, int col,
                   std::string_view defaultAnswer) {
  // The field has one cell, so a typed character overwrites the default, and Enter alone answers
  // with the default.
  const FieldEntryResult result = FieldEntry(ui, variant, row, col, 1, defaultAnswer);
  return result.entryText == "Y" || result.entryText == "y";
}

char MenuChoice(Ui& ui, std::string_view options) {
  for (;;) {
    const Key key = ui.WaitKeyUpper();
    if (!key.IsExtended() && options.find(static_cast<char>(key.ascii)) != std::string_view::npos) {
      return static_cast<char>(key.ascii);
    }
    ui.ErrorTone();
  }
}

}  // namespace brightpost
