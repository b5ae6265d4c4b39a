#pragma once
// Reading numbers and dates from the text typed into the selection screens.

#include <cstdint>
#include <string>
#include <string_view>

namespace brightpost::selection {

// The value of the longest leading part of text that forms a number: an optional
// sign, digits and at most one decimal point, blanks anywhere ignored ("1,234.5"
// reads 1, "12-3" 12, "-7.5" -7.5). Text without a number reads 0. Never fails;
// the result is always finite.
double ReadNumber(std::string_view text);

// A typed date put into the form MM/DD/YY, and the number YYMMDD it stands for.
struct NormalisedDate {
  bool accepted = false;        // false: month above 12 or day above 31 ("<<< Invalid Date >>>")
  std::string dateText;         // MM/DD/YY (also when refused); "00/00/00" for an empty entry
  std::int32_t dateNumber = 0;  // YYMMDD; 0 when refused or empty
};

// Normalises the typed text of a date field: its digits are placed from the
// right into MM DD YY after zeros are filled in ("1/05/87" -> 01/05/87, 870105;
// "4/5/87" -> 04/58/70, refused; "12/25/00" -> 12/25/00, 1225). Impossible days
// such as 02/30 are accepted.
NormalisedDate NormaliseDateEntry(std::string_view typed);

}  // namespace brightpost::selection
