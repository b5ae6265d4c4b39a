#pragma once
// Measures of how alike two short words are, for names typed by people: the edit
// distance that counts a swap of neighbours as one slip, the Jaro-Winkler similarity,
// and the common short forms of given names (BOB for ROBERT).

#include <string_view>

namespace brightpost::duplicates {

// Insertions, deletions, substitutions and swaps of neighbouring letters needed to turn
// a into b (optimal string alignment); words longer than 32 letters count their first 32.
int EditDistance(std::string_view a, std::string_view b);

// The Jaro-Winkler similarity of a and b, 0 (nothing alike) to 1 (equal).
double JaroWinkler(std::string_view a, std::string_view b);

// Whether one of two given names is a usual short form of the other (BOB and ROBERT,
// BILL and WILLIAM, PEGGY and MARGARET), or both are short forms of one name.
bool Nicknames(std::string_view a, std::string_view b);

// Whether a word is a slip of the other: an edit distance of 1 for words of 5 letters or
// more (2 for 9 or more), a swap of neighbours for shorter ones. Equal words are not slips.
bool TypingSlip(std::string_view a, std::string_view b);

}  // namespace brightpost::duplicates
