#include "selection/name_parse.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether `key` (WordKey of a word) is one of `keys`: every entry looked at, so that the
// answer costs no branch per entry.
template <std::size_t N>
bool HasKey(const std::array<std::uint32_t, N>& keys, std::uint32_t key) {
#if defined(__SSE2__)
  if constexpr (N % 4 == 0) {
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(key));
    __m128i found = _mm_setzero_si128();
    for (std::size_t i = 0; i < N; i += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys.data() + i));
      found = _mm_or_si128(found, _mm_cmpeq_epi32(four, wanted));
    }
    return _mm_movemask_epi8(found) != 0 && key != 0;
  }
#endif
  bool found = false;
  for (const std::uint32_t k : keys) found |= k == key;
  return found && key != 0;
}

// WordKey of the `length` characters at `at`, which may be read 4 characters on.
std::uint32_t WordKeyAt(const char* at, std::size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    const std::uint64_t keep = (std::uint64_t{1} << (8 * std::min<std::size_t>(length, 4))) - 1;
    return length <= 4 ? static_cast<std::uint32_t>(word & keep) : 0;
  }
  return WordKey(std::string_view(at, length));
}

// Per character of a name field of 20 characters (bit i for character i): the blanks, and
// the asterisks.
struct CharMasks {
  std::uint32_t blanks = 0;
  std::uint32_t stars = 0;
};

CharMasks MasksOf(const char* field) {
  CharMasks masks;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i star = _mm_set1_epi8('*');
  for (const std::size_t at : {std::size_t{0}, std::size_t{4}}) {  // 0-15 and 4-19
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + at));
    masks.blanks |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank)))
                    << at;
    masks.stars |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, star))) << at;
  }
#else
  for (std::size_t i = 0; i < 20; ++i) {
    masks.blanks |= std::uint32_t{field[i] == ' '} << i;
    masks.stars |= std::uint32_t{field[i] == '*'} << i;
  }
#endif
  return masks;
}

// Bits from..to-1.
std::uint64_t Bits(std::size_t from, std::size_t to) {
  return ((std::uint64_t{1} << to) - 1) & ~((std::uint64_t{1} << from) - 1);
}

// `part` at `out` and the end of it: one copy of kReadable characters for a part up to
// that (the part may be read so far), written over by what follows.
char* PutPart(std::string_view part, char* out) {
  if (part.size() <= NameParts::kReadable) {
    std::memcpy(out, part.data(), NameParts::kReadable);
  } else {
    std::memcpy(out, part.data(), part.size());
  }
  return out + part.size();
}

}  // namespace

bool IsNameSuffix(std::string_view word) { return Contains(kSuffixKeys, word); }

// The text is taken apart on masks of its blanks and separators rather than character by
// character: a walk parses a name for each of millions of records.
NameParts::NameParts(std::string_view firstName, std::string_view lastName,
                     std::string_view genericSalutation) {
  // The fields as stored: 20 characters, a shorter text with blanks after it (cleaning
  // takes them off again).
  std::array<char, kFieldWidth> firstField;
  std::array<char, kFieldWidth> lastField;
  const auto stored = [](std::string_view field, std::array<char, kFieldWidth>& room) {
    if (field.size() >= kFieldWidth) return field.substr(0, kFieldWidth);
    room.fill(' ');
    std::copy(field.begin(), field.end(), room.begin());
    return std::string_view(room.data(), room.size());
  };
  firstName = stored(firstName, firstField);
  lastName = stored(lastName, lastField);
  char* end = WriteCleanText(firstName, text_.data());
  const auto firstLength = static_cast<std::size_t>(end - text_.data());
  *end++ = ' ';
  end = WriteCleanText(lastName, end);
  const auto length = static_cast<std::size_t>(end - text_.data());  // kTextLength at most
  const char* const text = text_.data();
  const auto view = [text](std::size_t from, std::size_t to) {
    return std::string_view(text + from, to - from);
  };
  // Every part starts empty at the text's start: readable as the class promises.
  const std::string_view none = view(0, 0);
  title = none;
  first = none;
  middleInitial = none;
  last = none;
  suffix = none;

  // The blanks and asterisks of the text, from those of the fields (the text just written
  // is not read back).
  const CharMasks firstMasks = MasksOf(firstName.data());
  const CharMasks lastMasks = MasksOf(lastName.data());
  const std::uint64_t firstPart = Bits(0, firstLength);
  const std::uint64_t lastPart = Bits(0, length - firstLength - 1);
  const std::uint64_t blankMask = (firstMasks.blanks & firstPart) |
                                  (std::uint64_t{1} << firstLength) |
                                  ((lastMasks.blanks & lastPart) << (firstLength + 1));
  const std::uint64_t separatorMask = blankMask | (firstMasks.stars & firstPart) |
                                      ((lastMasks.stars & lastPart) << (firstLength + 1));
  const std::uint64_t others = ~blankMask & Bits(0, length);  // characters that are no blank
  if (others != 0) {
    // The text without its leading and trailing blanks: from..to-1.
    const auto from = static_cast<std::size_t>(std::countr_zero(others));
    auto to = static_cast<std::size_t>(64 - std::countl_zero(others));
    // Suffixes come off the end one word at a time; the first word that is no suffix is
    // the last name and everything before it the first-name part.
    std::uint64_t separators = separatorMask & Bits(from, to);
    bool split = false;
    while (separators != 0) {
      const auto at = static_cast<std::size_t>(63 - std::countl_zero(separators));
      const std::size_t wordLength = to - at - 1;
      if (HasKey(kSuffixKeys, WordKeyAt(text + at + 1, wordLength))) {
        suffix = view(at + 1, to);
        to = at;
        separators &= Bits(0, at);
      } else {
        first = view(from, at);
        last = view(at + 1, to);
        split = true;
        break;
      }
    }
    if (!split) first = view(from, to);

    // A title is the first word of the first-name part, with a blank after it there.
    const std::size_t firstEnd = from + first.size();
    const std::uint64_t blanks = blankMask & Bits(from, firstEnd);
    if (blanks != 0) {
      const auto blank = static_cast<std::size_t>(std::countr_zero(blanks));
      if (HasKey(kTitleKeys, WordKeyAt(text + from, blank - from))) {
        title = view(from, blank);
        first = view(blank + 1, firstEnd);
      }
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
    char* out = PutPart(a, greeting_.data());
    *out++ = ' ';
    out = PutPart(b, out);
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
