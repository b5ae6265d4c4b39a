#pragma once
// The capitalisation routine of the city-name fixer: every word keeps its first
// letter and lower-cases the rest, with the suite's fixed exceptions (words
// without a vowel, Mc and O', II and III, SE and NE, PO BOX, IH, and the street
// and title abbreviations).

#include <string>
#include <string_view>

namespace brightpost::placenorm {

// `text` converted by the capitalisation rules. Only the letters A-Z are ever changed
// (to a-z); the length and every other byte stay as they are. Pure; any length.
std::string ProperCase(std::string_view text);

}  // namespace brightpost::placenorm
