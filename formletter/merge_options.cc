/*
 * Reduces the typed letters to field slots, and tells from those slots whether the run also needs
 * a date format or a generic salutation.
 */
#include "formletter/merge_options.h"

namespace brightpost::formletter {

std::string AcceptFieldLetters(std::string_view typed, int userFieldCount) {
  std::string slots;
  for (char c : typed) {
    // Only accepted characters count towards the limit; dropped ones use up no slot.
    if (slots.size() == kFieldSlots) break;
    c = UpperAscii(c);
    const bool letter = c >= 'A' && c <= 'P';
    // With two user fields, 0 and 1 pass and 2 does not.
    const bool digit = c >= '0' && c <= '9' && c - '0' < userFieldCount;
    if (letter || digit) slots += c;
  }
  return slots;
}

bool NeedsDateFormat(std::string_view fieldSlots, const std::array<UserFieldDef, 10>& userFields) {
  for (char c : fieldSlots) {
    if (c == 'K') return true;
    // The range test comes first, so the index stays within the ten definitions.
    if (c >= '0' && c <= '9' && userFields[static_cast<std::size_t>(c - '0')].fieldType == 'D') {
      return true;
    }
  }
  return false;
}

bool NeedsGenericSalutation(std::string_view fieldSlots) {
  return fieldSlots.find('P') != std::string_view::npos;
}

}  // namespace brightpost::formletter
