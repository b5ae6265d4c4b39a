#pragma once
// The merge export's options, filled by the option screens, and the rules that
// read the typed field letters.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/format/mail_record.h"

namespace brightpost::formletter {

inline constexpr std::size_t kFieldSlots = 25;

struct MergeOptions {
  char outputType = 'Q';       // 'Q' quote/comma delimited, 'W' WordPerfect secondary merge
  bool sortedOrder = false;    // walk in the order of the .srt file
  bool reverseOrder = false;   // walk backwards
  bool bulkMailOrder = false;  // only together with sortedOrder
  std::string fieldSlots;      // the accepted field letters in the order typed, at most kFieldSlots
  std::string outputFileName;  // up to 30 characters, a path may be included
  char writeMode = 'O';        // 'A' append, 'O' overwrite
  std::optional<char> dateFormat;  // '1'-'9' or '0'; asked only when a date field is chosen
  std::string genericSalutation;   // for records without a person's name, as typed

  friend bool operator==(const MergeOptions&, const MergeOptions&) = default;
};

// The field slots from the typed letters: a-z upper-cased, then each of A-P and
// each digit 0..userFieldCount-1 kept in order (repeats too), anything else
// dropped; at most kFieldSlots. An empty result means nothing was accepted.
std::string AcceptFieldLetters(std::string_view typed, int userFieldCount);

// True when the slots ask for a date: the letter K, or the digit of a user field of type 'D'.
bool NeedsDateFormat(std::string_view fieldSlots, const std::array<UserFieldDef, 10>& userFields);

// True when the slots ask for the parsed name (the letter P), which needs the generic salutation.
bool NeedsGenericSalutation(std::string_view fieldSlots);

}  // namespace brightpost::formletter
