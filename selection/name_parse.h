#pragma once
// Taking a person's name apart again from the two free name fields of a mail
// record: title, first name, middle initial, last name, suffix and salutation.

#include <array>
#include <string>
#include <string_view>

namespace brightpost::selection {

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

// Parses firstName + " " + lastName (each as stored or trimmed, up to the 20 characters of
// the field; a longer text is cut there; double quotes become apostrophes). Blanks and "*" separate
// words; suffixes are taken from the end, a title ("Mr. ", "DR ", ...) only from the front of the
// first-name part. A record without any name gets genericSalutation as its salutation, exactly as
// given.
ParsedName ParseName(std::string_view firstName, std::string_view lastName,
                     std::string_view genericSalutation);

// The parts of ParseName as views, without allocating: into the object's own text (so it
// is neither copied nor moved), or of genericSalutation for the salutation. The first
// kReadable characters from the start of each view, an empty one included, may be read
// (they lie in the object), except for a salutation of genericSalutation.
class NameParts {
 public:
  static constexpr std::size_t kReadable = 32;
  // The longest part but the salutation (the cleaned fields with a blank between).
  static constexpr std::size_t kLongestPart = 2 * 20 + 1;

  // Takes the name fields as stored (up to 20 characters each; longer ones are cut).
  NameParts(std::string_view firstName, std::string_view lastName,
            std::string_view genericSalutation);
  NameParts(const NameParts&) = delete;
  NameParts& operator=(const NameParts&) = delete;

  std::string_view title;
  std::string_view first;
  std::string_view middleInitial;
  std::string_view last;
  std::string_view suffix;
  std::string_view salutation;

 private:
  static constexpr std::size_t kFieldWidth = 20;
  static constexpr std::size_t kTextLength = kLongestPart;  // the longest text
  static_assert(kLongestPart == 2 * kFieldWidth + 1);
  // The cleaned names with a blank between, looked at 16 characters at a time; room after
  // them for reading kReadable characters from any view.
  std::array<char, 48 + kReadable> text_{};
  std::array<char, 2 * kTextLength + 1 + kReadable> greeting_;  // the salutation when built
};

}  // namespace brightpost::selection
