/*
 * Runs ProperCase over a table of inputs, expected outputs and reasons, then over one text longer
 * than a dictionary name. The rows follow the rules they exercise, and many differ from a
 * neighbour only in where an abbreviation stands or what follows it, because the rules test both.
 * The function is pure, so rows need no set-up and their order does not matter.
 */
#include "placenorm/proper_case.h"

#include <gtest/gtest.h>

#include <string>

namespace brightpost::placenorm {
namespace {

struct Case {
  // Passed on as a NUL-terminated string, so a row cannot hold a NUL byte inside its text.
  const char* in;
  // Has the same length as `in`, since the conversion only changes letters in place.
  const char* out;
  // Printed when the row fails, so it should name the rule at stake.
  const char* why;
};

TEST(ProperCase, Table) {
  // Two passes explain most rows. ELM RD: RD has no vowel, so both letters are first barred from
  // lower-casing; at the D the rule for " RD" lifts the bar and gives Rd. OAK CT: CT has a rule
  // only with a full stop or blank after it, so at the very end the bar stays. MCALLEN: the C is
  // already lower-cased when the A is reached, which is how "Mc" is recognised.
  const Case cases[] = {
      {"", "", "empty text"},
      {"CHICAGO", "Chicago", "one word"},
      {"SAINT LOUIS", "Saint Louis", "two words"},
      {"WINSTON-SALEM", "Winston-Salem", "a separator starts a word"},
      {"LYNN", "Lynn", "Y counts as a vowel"},
      // Whole-text cases.
      {"MR", "Mr", "whole text MR"},
      {"MS", "Ms", "whole text MS"},
      {"DR", "Dr", "whole text DR"},
      {"MRS", "Mrs", "whole text MRS"},
      // Words without a vowel stay as they are.
      {"FT LAUDERDALE", "FT Lauderdale", "FT has no vowel"},
      {"NW", "NW", "vowel-less whole text"},
      {"ST. LOUIS", "ST. Louis", "words are split at blanks only: ST. is one word"},
      {"ST JOHNS", "ST Johns", "ST at the start is no abbreviation"},
      {"123 MAIN ST", "123 Main St", "ST after a blank at the end"},
      {"NEW  FTX", "New  FTX", "two blanks make an empty word; FTX keeps its place"},
      {"NORTH  FT MYERS", "North  FT Myers", "two blanks, then a vowel-less word"},
      // Mc, O', II and III.
      {"MCALLEN", "McAllen", "the letter after Mc"},
      {"MCDONALD", "McDonald", "the letter after Mc"},
      {"O'NEILL", "O'Neill", "the letter after O'"},
      {"HENRY II", "Henry II", "II"},
      {"HENRY III", "Henry III", "III"},
      // SE and NE as words after a blank.
      {"MIAMI SE", "Miami SE", "SE at the end"},
      {"PORTLAND NE CITY", "Portland NE City", "NE before a blank"},
      {"NEW SEA", "New Sea", "SE followed by a letter is no such word"},
      {"SEATTLE", "Seattle", "SE at the start is no such word"},
      // PO BOX and IH.
      {"PO BOX", "PO Box", "the O of PO before BOX"},
      {"PO BOX 12", "PO Box 12", "PO BOX with a number"},
      {"IH 10", "IH 10", "IH at the start"},
      {"OLD IH 35", "Old IH 35", "IH between blanks"},
      // Titles at the start.
      {"MRS. SMITH", "Mrs. Smith", "MRS. at the start"},
      {"MRS SMITH", "Mrs Smith", "MRS and a blank at the start"},
      {"MRS.", "Mrs.", "MRS. as the whole text"},
      {"MR. JONES", "Mr. Jones", "MR. at the start"},
      {"MR.", "Mr.", "MR. as the whole text"},
      {"DR JONES", "Dr Jones", "DR at the start"},
      {"MS. JONES", "Ms. Jones", "MS. at the start"},
      {"ATTN MRS. JONES", "Attn Mrs. Jones", "MRS. after a blank"},
      // Street abbreviations after a blank.
      {"OAK CT", "Oak CT", "CT at the very end stays upper case"},
      {"OAK CT.", "Oak Ct.", "CT followed by a full stop"},
      {"OAK CT APT", "Oak Ct Apt", "CT followed by a blank"},
      {"ELM MR", "Elm MR", "MR at the very end stays upper case"},
      {"ELM MS", "Elm MS", "MS at the very end stays upper case"},
      {"ELM RD", "Elm Rd", "RD at the end"},
      {"ELM DR", "Elm Dr", "DR at the end"},
      {"ELM PL", "Elm Pl", "PL at the end"},
      {"ELM SQ", "Elm Sq", "SQ at the end"},
      {"JOHN DR.", "John Dr.", "DR. at the end"},
      {"MAPLE BLVD", "Maple Blvd", "BLVD at the end"},
      {"SUNSET BLVD.", "Sunset Blvd.", "BLVD. at the end"},
      {"SUNSET BLVD E", "Sunset Blvd E", "BLVD and a blank"},
      {"BLVD", "BLVD", "BLVD at the start is no abbreviation"},
      // Only A-Z change.
      {"chicago", "chicago", "lower case stays"},
      {"BERL\x8E"
       "N",
       "Berl\x8E"
       "n",
       "bytes above 127 are not letters here"},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row. The
    // result is a std::string, so the contents are compared, not the pointers.
    EXPECT_EQ(ProperCase(c.in), c.out) << "input \"" << c.in << "\": " << c.why;
  }
}

TEST(ProperCase, TextsLongerThanACityName) {
  // The dictionary's names are at most 16 characters; any length must be safe.
  const std::string in = "SOUTH SAN FRANCISCO INTERNATIONAL AIRPORT MAIL CENTER BLVD";
  // BLVD ends the text at positions 55 to 58. At the L, position 56, " BLVD" matches from 54 and
  // just fits, so L, V and D may be lower-cased although the word has no vowel.
  EXPECT_EQ(ProperCase(in), "South San Francisco International Airport Mail Center Blvd");
}

}  // namespace
}  // namespace brightpost::placenorm
