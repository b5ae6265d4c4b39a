#pragma once
// Taking a person's name apart again from the two free name fields of a mail
// record: title, first name, middle initial, last name, suffix and salutation.

#include <string>
#include <string_view>

namespace brightpost::formletter {

struct ParsedName {
  std::string title;
  std::string first;
  std::string middleInitial;
  std::string last;
  std::string suffix;
  std::string salutation;

  friend bool operator==(const ParsedName&, const ParsedName&) = default;
};

// True for the suffix words ("Jr.", "PHD", "III", ...), matched exactly, case included.
bool IsNameSuffix(std::string_view word);

// Parses firstName + " " + lastName (each as stored or trimmed; double quotes become
// apostrophes). Blanks and "*" separate words; suffixes are taken from the end, a
// title ("Mr. ", "DR ", ...) only from the front of the first-name part. A record
// without any name gets genericSalutation as its salutation, exactly as given.
ParsedName ParseName(std::string_view firstName, std::string_view lastName,
                     std::string_view genericSalutation);

}  // namespace brightpost::formletter
