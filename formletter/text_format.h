#pragma once
// The texts of single merge values: cleaned text fields, numbers as the old
// BASIC printed them, and the zip code with its hyphen.

#include <string>
#include <string_view>

#include "common/format/codec.h"

namespace brightpost::formletter {

// Trailing blanks removed, every double quote replaced by an apostrophe;
// leading and inner blanks are kept.
std::string CleanText(std::string_view text);

// The value in the suite's standard decimal form: a blank (0 and positive) or a
// minus sign, then at most 7 significant digits, no trailing zeros after the
// point, no zero before the point of a value below 1, no point when whole.
// Values that need more than 7 digit places print as d.ddddddE+xx. A value that
// is not finite (no stored single is) prints as 0.
std::string StandardNumberText(double value);

// A stored number as the merge writes it: two decimals at least (12 -> "12.00",
// 7.5 -> "7.50", 0.5 -> ".50", -3 -> "-3.00"); more decimals keep the leading
// blank (" 12.25"); the exponent form is passed on as the standard form has it.
std::string NumberText(const MbfSingle& value);

// The 9 characters of a zip field as written: "12345-6789" when every character
// is a digit or a blank and the add-on (characters 6-9) is not blank, otherwise
// the 9 characters as stored (trailing blanks kept; CleanText removes them).
std::string ZipText(std::string_view zip);

}  // namespace brightpost::formletter
