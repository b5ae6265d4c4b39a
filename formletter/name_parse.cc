/*
 * Builds a ParsedName by joining the two cleaned name fields into one string and cutting parts off
 * it. Suffixes and the last name come off the end, then the title off the front, then the middle
 * initial off what remains, and the salutation is made last. Each step reads what the one before
 * it left, so their order matters.
 */
#include "formletter/name_parse.h"

#include <algorithm>
#include <array>

#include "formletter/text_format.h"

namespace brightpost::formletter {

namespace {

// Words are compared whole and with case, so every spelling to be recognised needs its own entry.
constexpr std::array<std::string_view, 20> kSuffixes = {
    "SR",  "JR", "Sr.", "Jr.", "Sr",  "Jr", "3D", "OD",  "RN", "III",
    "DDS", "II", "CPA", "PHD", "Phd", "DO", "PR", "OSB", "MD", "DVM"};

// Tested in this order; each ends in the blank that must follow the title.
constexpr std::array<std::string_view, 20> kTitles = {
    "MR ",  "MS ",  "MRS ",  "REV ",  "DR ",  "Mr ",  "Ms ",  "Mrs ",  "Rev ",  "Dr ",
    "MR. ", "MS. ", "MRS. ", "REV. ", "DR. ", "Mr. ", "Ms. ", "Mrs. ", "Rev. ", "Dr. "};

bool IsSeparator(char c) { return c == ' ' || c == '*'; }

}  // namespace

bool IsNameSuffix(std::string_view word) {
  return std::find(kSuffixes.begin(), kSuffixes.end(), word) != kSuffixes.end();
}

ParsedName ParseName(std::string_view firstName, std::string_view lastName,
                     std::string_view genericSalutation) {
  ParsedName name;
  std::string w = CleanText(firstName) + " " + CleanText(lastName);
  while (!w.empty() && w.back() == ' ') w.pop_back();
  if (!w.empty()) {
    w.erase(0, w.find_first_not_of(' '));

    // Suffixes come off the end one word at a time; the first word that is no
    // suffix is the last name and everything before it the first-name part.
    bool split = false;
    for (std::size_t i = w.size(); i-- > 0;) {
      if (!IsSeparator(w[i])) continue;
      std::string word = w.substr(i + 1);
      if (IsNameSuffix(word)) {
        // A further suffix replaces this one: "JOHN SMITH JR MD" takes MD, then JR, and keeps JR.
        name.suffix = std::move(word);
        w.resize(i);
      } else {
        name.first = w.substr(0, i);
        name.last = std::move(word);
        split = true;
        break;
      }
    }
    // No last name was split off: "Smith Jr" loses its suffix and leaves "Smith" as the first
    // name.
    if (!split) name.first = w;

    for (std::string_view title : kTitles) {
      if (std::string_view(name.first).substr(0, title.size()) == title) {
        name.title = title.substr(0, title.size() - 1);
        name.first.erase(0, title.size());
        break;
      }
    }
  }

  const std::size_t n = name.first.size();
  // The test keeps n - 3 from wrapping. "John Q." has n = 7, a blank at 4 and a point at 6, so Q
  // is taken and "John" stays.
  if (n > 2) {
    if (name.first[n - 2] == ' ') {
      name.middleInitial = name.first.substr(n - 1);
      name.first.resize(n - 2);
    } else if (name.first[n - 3] == ' ' && name.first[n - 1] == '.') {
      name.middleInitial = name.first.substr(n - 2, 1);
      name.first.resize(n - 3);
    }
  }

  // A title displaces the first name: "Mr. John Q. Smith" gives "Mr. Smith", "John Q. Smith" gives
  // "John Smith".
  if (!name.title.empty() && !name.last.empty()) {
    name.salutation = name.title + " " + name.last;
  } else if (!name.first.empty() && !name.last.empty()) {
    name.salutation = name.first + " " + name.last;
  } else if (!name.first.empty()) {
    name.salutation = name.first;
  } else {
    name.salutation = std::string(genericSalutation);
  }
  return name;
}

}  // namespace brightpost::formletter
