#include "selection/name_parse.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "selection/text_format.h"

namespace brightpost::selection {

namespace {

// A word of up to four characters as one number (its bytes, first in the low byte); 0 for
// an empty or longer word. The tables below are sorted by it, so a lookup is a binary
// search that does not grow with them word by word.
constexpr std::uint32_t WordKey(std::string_view word) {
  if (word.empty() || word.size() > 4) return 0;
  std::uint32_t key = 0;
  for (std::size_t i = word.size(); i-- > 0;) {
    key = (key << 8) | static_cast<std::uint8_t>(word[i]);
  }
  return key;
}

template <std::size_t N>
constexpr std::array<std::uint32_t, N> SortedKeys(const std::array<std::string_view, N>& words) {
  std::array<std::uint32_t, N> keys{};
  for (std::size_t i = 0; i < N; ++i) keys[i] = WordKey(words[i]);
  std::sort(keys.begin(), keys.end());
  return keys;
}

template <std::size_t N>
bool Contains(const std::array<std::uint32_t, N>& keys, std::string_view word) {
  const std::uint32_t key = WordKey(word);
  return key != 0 && std::binary_search(keys.begin(), keys.end(), key);
}

constexpr std::array<std::string_view, 20> kSuffixes = {
    "SR",  "JR", "Sr.", "Jr.", "Sr",  "Jr", "3D", "OD",  "RN", "III",
    "DDS", "II", "CPA", "PHD", "Phd", "DO", "PR", "OSB", "MD", "DVM"};
constexpr auto kSuffixKeys = SortedKeys(kSuffixes);

// A title is the first word of the first-name part, followed by a blank.
constexpr std::array<std::string_view, 20> kTitles = {
    "MR",  "MS",  "MRS",  "REV",  "DR",  "Mr",  "Ms",  "Mrs",  "Rev",  "Dr",
    "MR.", "MS.", "MRS.", "REV.", "DR.", "Mr.", "Ms.", "Mrs.", "Rev.", "Dr."};
constexpr auto kTitleKeys = SortedKeys(kTitles);

bool IsSeparator(char c) { return c == ' ' || c == '*'; }

}  // namespace

bool IsNameSuffix(std::string_view word) { return Contains(kSuffixKeys, word); }

NameParts::NameParts(std::string_view firstName, std::string_view lastName,
                     std::string_view genericSalutation) {
  firstName = firstName.substr(0, kFieldWidth);
  lastName = lastName.substr(0, kFieldWidth);
  char* end = WriteCleanText(firstName, text_.data());
  *end++ = ' ';
  end = WriteCleanText(lastName, end);
  std::string_view w(text_.data(), static_cast<std::size_t>(end - text_.data()));
  while (!w.empty() && w.back() == ' ') w.remove_suffix(1);
  while (!w.empty() && w.front() == ' ') w.remove_prefix(1);
  if (!w.empty()) {
    // Suffixes come off the end one word at a time; the first word that is no
    // suffix is the last name and everything before it the first-name part.
    bool split = false;
    for (std::size_t i = w.size(); i-- > 0;) {
      if (!IsSeparator(w[i])) continue;
      const std::string_view word = w.substr(i + 1);
      if (IsNameSuffix(word)) {
        suffix = word;
        w = w.substr(0, i);
      } else {
        first = w.substr(0, i);
        last = word;
        split = true;
        break;
      }
    }
    if (!split) first = w;

    const std::size_t blank = first.find(' ');
    if (blank != std::string_view::npos && Contains(kTitleKeys, first.substr(0, blank))) {
      title = first.substr(0, blank);
      first.remove_prefix(blank + 1);
    }
  }

  const std::size_t n = first.size();
  if (n > 2) {
    if (first[n - 2] == ' ') {
      middleInitial = first.substr(n - 1);
      first = first.substr(0, n - 2);
    } else if (first[n - 3] == ' ' && first[n - 1] == '.') {
      middleInitial = first.substr(n - 2, 1);
      first = first.substr(0, n - 3);
    }
  }

  const auto joined = [this](std::string_view a, std::string_view b) {
    char* out = std::copy(a.begin(), a.end(), greeting_.data());
    *out++ = ' ';
    out = std::copy(b.begin(), b.end(), out);
    return std::string_view(greeting_.data(), static_cast<std::size_t>(out - greeting_.data()));
  };
  if (!title.empty() && !last.empty()) {
    salutation = joined(title, last);
  } else if (!first.empty() && !last.empty()) {
    salutation = joined(first, last);
  } else if (!first.empty()) {
    salutation = first;
  } else {
    salutation = genericSalutation;
  }
}

ParsedName ParseName(std::string_view firstName, std::string_view lastName,
                     std::string_view genericSalutation) {
  const NameParts parts(firstName, lastName, genericSalutation);
  return ParsedName{std::string(parts.title),         std::string(parts.first),
                    std::string(parts.middleInitial), std::string(parts.last),
                    std::string(parts.suffix),        std::string(parts.salutation)};
}

}  // namespace brightpost::selection
