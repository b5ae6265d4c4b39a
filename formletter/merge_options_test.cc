/*
 * Pins down how typed letters become field slots, which slots call for a date format or a generic
 * salutation, and the values that untouched merge options and selection criteria start with.
 */
#include "formletter/merge_options.h"

#include <gtest/gtest.h>

#include "formletter/selection_names.h"
#include "selection/selection_criteria.h"

namespace brightpost::formletter {
namespace {

TEST(AcceptFieldLetters, KeepsLettersAToPAndValidDigits) {
  struct Case {
    std::string_view typed;
    int userFields;
    std::string_view slots;
  };
  const Case cases[] = {
      {"a c-k 9", 2, "ACK"},
      {"01239", 2, "01"},
      {"     ", 2, ""},
      {"QRZ-!", 10, ""},
      {"kk", 0, "KK"},                                                  // letters may repeat
      {"abcdefghijklmnop0123456789", 10, "ABCDEFGHIJKLMNOP012345678"},  // 25 slots at most
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptFieldLetters(c.typed, c.userFields), c.slots) << "[" << c.typed << "]";
  }
}

TEST(NeedsDateFormat, TheLetterKOrADateUserField) {
  std::array<UserFieldDef, 10> fields{};
  fields[0].fieldType = 'C';
  fields[1].fieldType = 'D';
  EXPECT_TRUE(NeedsDateFormat("AK", fields));
  EXPECT_TRUE(NeedsDateFormat("A1", fields));
  // Digit 0 names the 'C' field, so neither it nor a letter here asks for a date.
  EXPECT_FALSE(NeedsDateFormat("A0P", fields));
  EXPECT_TRUE(NeedsGenericSalutation("AP"));
  EXPECT_FALSE(NeedsGenericSalutation("AB"));
}

TEST(Defaults, MergeOptionsAndSelectionCriteria) {
  const MergeOptions options;
  EXPECT_EQ(options.outputType, 'Q');
  EXPECT_FALSE(options.sortedOrder);
  EXPECT_FALSE(options.reverseOrder);
  EXPECT_FALSE(options.bulkMailOrder);
  EXPECT_EQ(options.writeMode, 'O');
  EXPECT_TRUE(options.fieldSlots.empty());
  // While this is unset, the walk formats with '1'.
  EXPECT_FALSE(options.dateFormat.has_value());

  const SelectionCriteria criteria;
  EXPECT_EQ(criteria.startRecord, 1);
  // The walk counts written records against this limit, not positions passed over.
  EXPECT_EQ(criteria.recordLimit, 10'000'000);
  EXPECT_EQ(criteria.printTimes, 1);
  EXPECT_EQ(criteria.samplingStep, 1);
  EXPECT_EQ(criteria.codeLogic, 'O');
  EXPECT_FALSE(criteria.userFieldSelect);
  EXPECT_EQ(criteria.dateFrom, 0);
  EXPECT_EQ(criteria.numericTo, 0);
  EXPECT_EQ(criteria.lineTest1, LineTest{});
}

}  // namespace
}  // namespace brightpost::formletter
