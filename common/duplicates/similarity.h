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

// Whether a word (a surname, a street's name) is a slip of the other: an edit distance of
// 1 when the longer has 5 letters or more (2 when both have 9 or more), else only two
// neighbours swapped. Equal words are not slips.
bool TypingSlip(std::string_view a, std::string_view b);

// The same for given names, which are more often one letter from another name (MARIA and
// MARIO, ERIC and ERICA): neighbours swapped; a letter more or less inside a name of 5
// letters or more, not at its end; one letter for another in names of 6 or more, or of 5
// when the last letters agree.
bool GivenNameSlip(std::string_view a, std::string_view b);

}  // namespace brightpost::duplicates
