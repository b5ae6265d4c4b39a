#include "selection/name_parse.h"

#include <gtest/gtest.h>

#include <ostream>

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

}  // namespace
}  // namespace brightpost::selection
