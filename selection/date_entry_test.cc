/*
 * Tables of typed text and expected results for the two pure functions behind the date field:
 * ReadNumber, which reads a leading number out of free text, and NormaliseDateEntry, which turns
 * typed digits into MM/DD/YY and a YYMMDD number.
 */
#include "selection/date_entry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brightpost::selection {
namespace {

TEST(ReadNumber, LongestLeadingNumber) {
  struct Case {
    std::string_view text;
    double value;
  };
  // Blanks are skipped even inside a number, so " 1 2 . 5 " is 12.5. Reading stops at the first
  // character that cannot continue the number: "12-3" gives 12 and "1e5" gives 1, as exponents are
  // not read. Without a digit the value is 0.
  const Case cases[] = {
      {"1,234.5", 1}, {"12-3", 12},        {"", 0},      {"     ", 0},  {"-7.5", -7.5},
      {"+4", 4},      {" 1 2 . 5 ", 12.5}, {"- 3", -3},  {".5", 0.5},   {"5.", 5},
      {"1.2.3", 1.2}, {"abc", 0},          {"-", 0},     {".", 0},      {"--5", 0},
      {"3-", 3},      {"1e5", 1},          {"0012", 12}, {"12abc", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << "[" << c.text << "]";
}

TEST(ReadNumber, StaysFiniteForAnyLength) {
  // 400 nines exceed the range of a double, so the value stops at the largest finite one instead
  // of becoming infinite.
  EXPECT_EQ(ReadNumber(std::string(400, '9')), std::numeric_limits<double>::max());
  EXPECT_EQ(ReadNumber("-" + std::string(400, '9')), -std::numeric_limits<double>::max());
  EXPECT_EQ(ReadNumber("." + std::string(400, '0') + "1"), 0);
  // The length alone does not matter: leading zeros add nothing to the value.
  EXPECT_EQ(ReadNumber(std::string(300, '0') + "42"), 42);
}

TEST(NormaliseDateEntry, TypedDatesToMmDdYy) {
  struct Case {
    std::string_view typed;
    bool accepted;
    std::string_view text;
    std::int32_t number;
  };
  // The number is year, month, day: 12/25/87 gives 87 * 10000 + 12 * 100 + 25 = 871225. A refused
  // date still has its text, but its number is 0. Of 12251987 the last six digits count, giving
  // month 25.
  const Case cases[] = {
      {"12/25/87", true, "12/25/87", 871225},
      {"122587", true, "12/25/87", 871225},
      {"1/05/87", true, "01/05/87", 870105},
      {"12-25-87", true, "12/25/87", 871225},
      {"", true, "00/00/00", 0},
      {"  /  /  ", true, "00/00/00", 0},
      {"02/30/87", true, "02/30/87", 870230},  // impossible days are accepted
      {"01/01/10", true, "01/01/10", 100101},
      // A year 00 keeps its digits (the old rule moved them: 01/22/50).
      {"12/25/00", true, "12/25/00", 1225},
      {"1/25/00", true, "01/25/00", 125},
      // Refused: month above 12 or day above 31.
      {"13/01/87", false, "13/01/87", 0},
      {"12/32/87", false, "12/32/87", 0},
      {"4/5/87", false, "04/58/70", 0},      // four digits
      {"12/25/1987", false, "25/19/87", 0},  // eight digits fill from the right
  };
  for (const Case& c : cases) {
    const NormalisedDate d = NormaliseDateEntry(c.typed);
    EXPECT_EQ(d.accepted, c.accepted) << "[" << c.typed << "]";
    EXPECT_EQ(d.dateText, c.text) << "[" << c.typed << "]";
    EXPECT_EQ(d.dateNumber, c.number) << "[" << c.typed << "]";
  }
}

}  // namespace
}  // namespace brightpost::selection
