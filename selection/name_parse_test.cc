#include "selection/name_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>

#include "selection/text_format.h"

namespace brightpost::selection {

void PrintTo(const ParsedName& n, std::ostream* os) {
  *os << "[" << n.title << "|" << n.first << "|" << n.middleInitial << "|" << n.last << "|"
      << n.suffix << "|" << n.salutation << "]";
}

namespace {

struct Case {
  std::string_view firstName;
  std::string_view lastName;
  ParsedName expected;
};

void Check(const Case& c, std::string_view generic = "Dear Friend") {
  EXPECT_EQ(ParseName(c.firstName, c.lastName, generic), c.expected)
      << "first [" << c.firstName << "] last [" << c.lastName << "]";
}

TEST(ParseName, WorkedExamples) {
  const Case cases[] = {
      {"Mr. John Q.         ",
       "Smith               ",
       {"Mr.", "John", "Q", "Smith", "", "Mr. Smith"}},
      {"John Q", "Smith Jr.", {"", "John", "Q", "Smith", "Jr.", "John Smith"}},
      {"DR Mary", "Jones*PHD", {"DR", "Mary", "", "Jones", "PHD", "DR Jones"}},
      {"Mary Ann", "Lee", {"", "Mary Ann", "", "Lee", "", "Mary Ann Lee"}},
      {"", "Smith", {"", "Smith", "", "", "", "Smith"}},
      {"                    ", "                    ", {"", "", "", "", "", "Dear Friend"}},
      {"Dr", "Smith", {"", "Dr", "", "Smith", "", "Dr Smith"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ParseName, SuffixesTitlesAndSeparators) {
  const Case cases[] = {
      // Only a suffix after the last name: the name is the first-name part.
      {"", "Smith Jr.", {"", "Smith", "", "", "Jr.", "Smith"}},
      {"", "Smith*Jr", {"", "Smith", "", "", "Jr", "Smith"}},
      // Two suffixes: the one nearer the front is kept.
      {"John", "Smith Jr. PHD", {"", "John", "", "Smith", "Jr.", "John Smith"}},
      {"John", "Smith III*MD", {"", "John", "", "Smith", "III", "John Smith"}},
      // Suffixes match with their case: "jr." is a last name.
      {"John Smith", "jr.", {"", "John Smith", "", "jr.", "", "John Smith jr."}},
      {"Mrs. Ann", "Lee", {"Mrs.", "Ann", "", "Lee", "", "Mrs. Lee"}},
      {"REV. Al B", "Green", {"REV.", "Al", "B", "Green", "", "REV. Green"}},
      // A title needs a blank after it inside the first-name part.
      {"Ms Jo", "", {"", "Ms", "", "Jo", "", "Ms Jo"}},
      {"Ms Jo", "Lee", {"Ms", "Jo", "", "Lee", "", "Ms Lee"}},
      // Lower-case titles are not recognised.
      {"mr. john", "", {"", "mr.", "", "john", "", "mr. john"}},
      // A title alone has no blank after it inside the first-name part.
      {"Mr.", "", {"", "Mr.", "", "", "", "Mr."}},
      // Two blanks: the extra one stays at the end of the first name.
      {"John  Smith", "", {"", "John ", "", "Smith", "", "John  Smith"}},
      {"   Ann", "Lee", {"", "Ann", "", "Lee", "", "Ann Lee"}},
      // An asterisk with nothing after it leaves the last name empty.
      {"Ann", "Lee*", {"", "Ann Lee", "", "", "", "Ann Lee"}},
      // Double quotes become apostrophes before parsing.
      {"\"Bud\" Al", "Fox", {"", "'Bud' Al", "", "Fox", "", "'Bud' Al Fox"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ParseName, MiddleInitialRules) {
  const Case cases[] = {
      {"Jo B", "Fox", {"", "Jo", "B", "Fox", "", "Jo Fox"}},
      {"Jo B.", "Fox", {"", "Jo", "B", "Fox", "", "Jo Fox"}},
      {"J B", "Fox", {"", "J", "B", "Fox", "", "J Fox"}},
      // Two characters are never split.
      {"JB", "Fox", {"", "JB", "", "Fox", "", "JB Fox"}},
      {" B", "Fox", {"", "B", "", "Fox", "", "B Fox"}},
      {"Jo Bo", "Fox", {"", "Jo Bo", "", "Fox", "", "Jo Bo Fox"}},
      {"Jo B.C", "Fox", {"", "Jo B.C", "", "Fox", "", "Jo B.C Fox"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ParseName, GenericSalutationAsTyped) {
  Check({"", "", {"", "", "", "", "", "To \"whom\" it may"}}, "To \"whom\" it may");
  Check({"", "", {"", "", "", "", "", ""}}, "");
  // A suffix word with no separator before it is a first name.
  Check({"", "Jr.", {"", "Jr.", "", "", "", "Jr."}});
}

// The parse done word by word on strings, as the rules read: the reference that the
// parser (which works on masks of the characters) must agree with.
ParsedName ReferenceParse(std::string_view firstName, std::string_view lastName,
                          std::string_view generic) {
  const auto isSuffix = [](std::string_view w) {
    for (std::string_view s : {"SR",  "JR", "Sr.", "Jr.", "Sr",  "Jr", "3D", "OD",  "RN", "III",
                               "DDS", "II", "CPA", "PHD", "Phd", "DO", "PR", "OSB", "MD", "DVM"}) {
      if (w == s) return true;
    }
    return false;
  };
  const auto isTitle = [](std::string_view w) {
    for (std::string_view s :
         {"MR",  "MS",  "MRS",  "REV",  "DR",  "Mr",  "Ms",  "Mrs",  "Rev",  "Dr",
          "MR.", "MS.", "MRS.", "REV.", "DR.", "Mr.", "Ms.", "Mrs.", "Rev.", "Dr."}) {
      if (w == s) return true;
    }
    return false;
  };
  const std::string text =
      CleanText(firstName.substr(0, 20)) + " " + CleanText(lastName.substr(0, 20));
  std::string_view w = text;
  while (!w.empty() && w.back() == ' ') w.remove_suffix(1);
  while (!w.empty() && w.front() == ' ') w.remove_prefix(1);
  ParsedName n;
  std::string_view first = w;
  for (std::size_t i = w.size(); i-- > 0;) {
    if (w[i] != ' ' && w[i] != '*') continue;
    if (isSuffix(w.substr(i + 1))) {
      n.suffix = w.substr(i + 1);
      w = w.substr(0, i);
      first = w;
    } else {
      first = w.substr(0, i);
      n.last = w.substr(i + 1);
      break;
    }
  }
  const std::size_t blank = first.find(' ');
  if (blank != std::string_view::npos && isTitle(first.substr(0, blank))) {
    n.title = first.substr(0, blank);
    first.remove_prefix(blank + 1);
  }
  const std::size_t size = first.size();
  if (size > 2 && first[size - 2] == ' ') {
    n.middleInitial = first.substr(size - 1);
    first = first.substr(0, size - 2);
  } else if (size > 2 && first[size - 3] == ' ' && first[size - 1] == '.') {
    n.middleInitial = first.substr(size - 2, 1);
    first = first.substr(0, size - 3);
  }
  n.first = first;
  if (!n.title.empty() && !n.last.empty()) {
    n.salutation = n.title + " " + n.last;
  } else if (!n.first.empty() && !n.last.empty()) {
    n.salutation = n.first + " " + n.last;
  } else {
    n.salutation = n.first.empty() ? std::string(generic) : n.first;
  }
  return n;
}

// Fields of words drawn from titles, suffixes, initials, separators, quotes and padding, in
// every length up to the stored 20 characters and past it (a longer field is cut).
TEST(ParseName, AgreesWithTheWordByWordRules) {
  const std::string_view words[] = {"Mr.", "DR",       "Rev", "Jr.", "PHD", "III", "J",
                                    "Q.",  "Ann",      "Lee", "*",   " ",   "  ",  "\"",
                                    "Jo",  "Smithson", "A.B", "jr",  "MD*", ""};
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const auto field = [&] {
    std::string f;
    const std::uint32_t count = next() % 6;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!f.empty() && next() % 3 != 0) f += next() % 4 == 0 ? '*' : ' ';
      f += words[next() % std::size(words)];
    }
    if (next() % 2 == 0) f.resize(std::max<std::size_t>(f.size(), 20), ' ');  // as stored
    return f;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string first = field();
    const std::string last = field();
    ASSERT_EQ(ParseName(first, last, "Friend"), ReferenceParse(first, last, "Friend"))
        << "first [" << first << "] last [" << last << "]";
  }
}

}  // namespace
}  // namespace brightpost::selection
