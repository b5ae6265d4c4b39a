/*
 * Checks the duplicate finder at three levels: pairs of records judged by CompareRecords, the text
 * measures on fixed word pairs, and FindDuplicates run over whole record files. Short Person
 * values pass through Rec and Encode, so the comparison works on encoded record bytes rather than
 * on the struct. The finder tests write their lists into a temporary folder and compare groups by
 * record number, which is one more than the index in the list.
 */
#include "common/duplicates/duplicates.h"

#include <gtest/gtest.h>

#include <random>

#include "common/duplicates/similarity.h"
#include "common/files/local_file_system.h"
#include "common/files/testing/temp_folder.h"
#include "common/format/mail_record.h"

namespace brightpost::duplicates {
namespace {

// The cases fill these fields by position, so a new field belongs at the end. A case that gives
// only names and a first address line gets ZIP 02108, which puts both sides of a pair in the same
// place unless the case says otherwise.
struct Person {
  std::string first, last, address1, address2 = "", zip = "02108", company = "";
};

// City and state are the same for every record, so two records differ only in what their Person
// values differ in.
MailRecord Rec(const Person& p) {
  MailRecord r;
  r.firstName = p.first;
  r.lastName = p.last;
  r.address1 = p.address1;
  r.address2 = p.address2;
  r.zip = p.zip;
  r.company = p.company;
  r.city = "BOSTON";
  r.state = "MA";
  return r;
}

// The encoded temporaries live until the end of the full expression, so both pointers stay valid
// for the whole call. Storing data() in a variable first would leave it dangling if Encode returns
// by value.
Comparison CompareOf(const Person& a, const Person& b) {
  return CompareRecords(Rec(a).Encode().data(), Rec(b).Encode().data());
}

TEST(DuplicatesCompare, PairsOfRecords) {
  struct Case {
    const char* what;
    Person a, b;
    // Every case that expects one person expects one household too; the reverse does not hold, as
    // with JOHN and MARY SMITH in one apartment.
    bool person, household;
    std::uint32_t reasons;  // must all be among the comparison's reasons
  };
  const Person john{"JOHN", "SMITH", "12 MAIN ST APT 4"};
  // Matches come first, near misses after them. The pairs go straight to the comparison, so
  // another house or another ZIP has to be refused there and not by the finder's grouping.
  const std::vector<Case> cases = {
      {"an exact copy", john, john, true, true, kSameName | kSameAddress},
      {"case, punctuation and abbreviations",
       john,
       {"John", "Smith", "12 Main Street, Apt. 4"},
       true,
       true,
       kCaseOrPunctuation},
      {"the unit as #", john, {"JOHN", "SMITH", "12 MAIN ST #4"}, true, true, kSameName},
      {"the unit on a line of its own",
       john,
       {"JOHN", "SMITH", "12 MAIN ST", "APT 4"},
       true,
       true,
       kSameName},
      {"the unit missing", john, {"JOHN", "SMITH", "12 MAIN ST"}, true, true, kUnitOnOne},
      {"a slip in the last name",
       john,
       {"JOHN", "SMTIH", "12 MAIN ST APT 4"},
       true,
       true,
       kLastNameSlip},
      {"a slip in a long first name",
       {"JONATHAN", "SMITH", "12 MAIN ST"},
       {"JONATHON", "SMITH", "12 MAIN ST"},
       true,
       true,
       kFirstNameSlip},
      {"an initial", john, {"J", "SMITH", "12 MAIN ST APT 4"}, true, true, kInitial},
      {"a short form",
       {"ROBERT", "JONES", "5 ELM AVE"},
       {"BOB", "JONES", "5 ELM AVENUE"},
       true,
       true,
       kNickname},
      {"first and last swapped",
       john,
       {"SMITH", "JOHN", "12 MAIN ST APT 4"},
       true,
       true,
       kNamesSwapped},
      {"the whole name in the first field",
       john,
       {"JOHN SMITH", "", "12 MAIN ST APT 4"},
       true,
       true,
       kSameName},
      {"a street slip", john, {"JOHN", "SMITH", "12 MIAN ST APT 4"}, true, true, kStreetSlip},
      {"a direction on one",
       {"ANN", "LEE", "7 N OAK RD"},
       {"ANN", "LEE", "7 OAK RD"},
       true,
       true,
       kDirectionOnOne},
      {"accents",
       {"J\x9A"
        "RGEN",
        "M\x81LLER", "3 PINE CT"},
       {"JURGEN", "MULLER", "3 PINE CT"},
       true,
       true,
       kCaseOrPunctuation},
      {"post-office box",
       {"ANN", "LEE", "P.O. Box 12"},
       {"ANN", "LEE", "PO BOX 12"},
       true,
       true,
       kSameAddress},
      {"one company",
       {"", "", "1 MARKET SQ", "", "02108", "ACME, Inc."},
       {"", "", "1 MARKET SQUARE", "", "02108", "ACME INC"},
       true,
       true,
       kSameCompany},
      // Near misses.
      {"another unit", john, {"JOHN", "SMITH", "12 MAIN ST APT 5"}, false, false, 0},
      {"another person of the household",
       john,
       {"MARY", "SMITH", "12 MAIN ST APT 4"},
       false,
       true,
       kHousehold},
      {"a name one letter away",
       {"MARK", "SMITH", "12 MAIN ST"},
       {"MARY", "SMITH", "12 MAIN ST"},
       false,
       true,
       kHousehold},
      {"father and son",
       {"JOHN", "SMITH JR", "12 MAIN ST"},
       {"JOHN", "SMITH SR", "12 MAIN ST"},
       false,
       true,
       kHousehold},
      {"other middle initials",
       {"JOHN A", "SMITH", "12 MAIN ST"},
       {"JOHN B", "SMITH", "12 MAIN ST"},
       false,
       true,
       kHousehold},
      {"another family", john, {"JOHN", "BROWN", "12 MAIN ST APT 4"}, false, false, 0},
      {"another ZIP", john, {"JOHN", "SMITH", "12 MAIN ST APT 4", "", "02110"}, false, false, 0},
      {"another street", john, {"JOHN", "SMITH", "12 MAIN AVE APT 4"}, false, false, 0},
      {"another house", john, {"JOHN", "SMITH", "14 MAIN ST APT 4"}, false, false, 0},
      {"a person and a company",
       {"", "", "1 MARKET SQ", "", "02108", "ACME"},
       {"ANN", "LEE", "1 MARKET SQ", "", "02108", "ACME"},
       false,
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Comparison got = CompareOf(c.a, c.b);
    EXPECT_EQ(got.samePerson, c.person);
    EXPECT_EQ(got.sameHousehold, c.household);
    // Extra reasons are allowed: only the bits named by the case must be set. A case with 0
    // therefore checks nothing here and relies on the two flags above.
    EXPECT_EQ(got.reasons & c.reasons, c.reasons) << got.reasons;
    if (c.person) {
      EXPECT_GE(got.score, 70);
    }
    // Symmetric.
    const Comparison back = CompareOf(c.b, c.a);
    // The finder may meet two records in either order, so the verdict and the score must not
    // depend on which comes first.
    EXPECT_EQ(back.samePerson, got.samePerson);
    EXPECT_EQ(back.score, got.score);
  }
}

TEST(DuplicatesSimilarity, Measures) {
  // Two neighbouring letters swapped count as one edit; with single-letter edits alone this pair
  // would cost 2.
  EXPECT_EQ(EditDistance("SMITH", "SMTIH"), 1);
  EXPECT_EQ(EditDistance("KITTEN", "SITTING"), 3);
  // All six letters match with one swapped pair, a Jaro value of 0.944; the shared prefix MAR
  // lifts it to 0.944 + 3 * 0.1 * 0.056 = 0.961.
  EXPECT_NEAR(JaroWinkler("MARTHA", "MARHTA"), 0.961, 0.001);
  EXPECT_NEAR(JaroWinkler("DIXON", "DICKSONX"), 0.813, 0.001);
  EXPECT_TRUE(Nicknames("BILL", "WILLIAM"));
  // The formal name may stand on either side.
  EXPECT_TRUE(Nicknames("WILLIAM", "BILLY"));
  EXPECT_FALSE(Nicknames("BILL", "ROBERT"));
  EXPECT_TRUE(TypingSlip("JOHN", "JHON"));
  // One replaced letter is not enough in a word this short, because it can make another real name.
  EXPECT_FALSE(TypingSlip("MARK", "MARY"));
  EXPECT_TRUE(TypingSlip("ROBERTS", "ROBERST"));
  EXPECT_TRUE(TypingSlip("SMITH", "SITH"));
  struct Given {
    const char* a;
    const char* b;
    bool slip;
  };
  // A swap, or a letter lost or replaced inside the name, is a slip. A difference in the last
  // letter alone is refused, since it often tells two names apart (MARIA and MARIO, ERIC and
  // ERICA).
  for (const Given& g : std::vector<Given>{{"JOHN", "JHON", true},
                                           {"SARAH", "SARH", true},
                                           {"GEORGE", "GESRGE", true},
                                           {"MARIA", "MARIO", false},
                                           {"ERIC", "ERICA", false},
                                           {"DANIEL", "DANIELA", false},
                                           {"MARK", "MARY", false}}) {
    EXPECT_EQ(GivenNameSlip(g.a, g.b), g.slip) << g.a << " " << g.b;
  }
}

// TempFolder is a base class, so the folder exists before files_ is built from root() and outlives
// it.
class DuplicatesFinder : public ::testing::Test, protected TempFolder {
 protected:
  // Replaces the contents of L.m with the given records. Writing at RecordCount() + 1 appends and
  // makes record numbers start at 1, so list[10] becomes record 11.
  RecordFile Mail(const std::vector<MailRecord>& records) {
    RecordFile mail = files_.OpenRecords("L.m", MailRecord::kSize, OpenMode::kLocked);
    mail.TruncateTo(0);
    for (const MailRecord& r : records) mail.Write(mail.RecordCount() + 1, r.Encode());
    return mail;
  }
  const LocalFileSystem files_{root()};
};

TEST_F(DuplicatesFinder, GroupsAcrossTheListInPartsAlike) {
  // A list of distinct people with planted copies; the finder must give the same groups
  // whether it works in one part or in many small ones.
  std::vector<MailRecord> list;
  std::mt19937 random(7);
  const char* firsts[] = {"ANN", "BOB", "CARL", "DINA", "ERIC", "FAY", "GUS", "HAL"};
  // Surnames are all different, and the three neighbours that share a ZIP (i / 3) have different
  // house numbers (i % 97 + 1), so nobody matches before the copies are planted.
  for (int i = 0; i < 3000; ++i) {
    Person p{firsts[i % 8], "NAME" + std::to_string(i), std::to_string(i % 97 + 1) + " ELM ST", "",
             std::to_string(10000 + i / 3)};
    list.push_back(Rec(p));
  }
  list[10] = list[20];
  // Index 20 has the first name firsts[20 % 8], which is ERIC, so only the letter case differs.
  list[10].firstName = "Eric";  // a copy of 21 in other letter case
  list[40] = list[30];
  list[41] = list[30];
  list[41].status = 'D';  // deleted: takes no part
  list[60] = list[50];
  list[60].address1 = "1 OTHER RD";  // not a copy any more
  const RecordFile mail = Mail(list);

  Options options;
  const std::vector<Group> groups = FindDuplicates(mail, options);
  // ASSERT stops the test here, since the lines below index into groups.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].records, (std::vector<std::uint32_t>{11, 21}));
  EXPECT_EQ(groups[1].records, (std::vector<std::uint32_t>{31, 41}));

  Options small;
  small.memoryBytes = 4096;  // many parts, many slices
  const std::vector<Group> again = FindDuplicates(mail, small);
  ASSERT_EQ(again.size(), groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) EXPECT_EQ(again[g].records, groups[g].records);
}

TEST_F(DuplicatesFinder, HouseholdsAndLargeBlocks) {
  std::vector<MailRecord> list;
  // 600 residents at one house number (a large block), two of them one household.
  for (int i = 0; i < 600; ++i)
    list.push_back(
        Rec({"ANN", "TENANT" + std::to_string(i), "100 TOWER PL APT " + std::to_string(i)}));
  // Index 5 is TENANT5 in APT 5, record 6. This is another person in that apartment, record 601,
  // and the next line is the same person with the unit on the second address line, record 602.
  list.push_back(Rec({"JOE", "TENANT5", "100 TOWER PL APT 5"}));
  list.push_back(Rec({"ANN", "TENANT5", "100 TOWER PL", "UNIT 5"}));
  const RecordFile mail = Mail(list);
  Options persons;
  const auto people = FindDuplicates(mail, persons);
  ASSERT_EQ(people.size(), 1u);
  // JOE, record 601, is left out because he shares only the household.
  EXPECT_EQ(people[0].records, (std::vector<std::uint32_t>{6, 602}));
  Options households;
  households.households = true;
  const auto homes = FindDuplicates(mail, households);
  ASSERT_EQ(homes.size(), 1u);
  EXPECT_EQ(homes[0].records, (std::vector<std::uint32_t>{6, 601, 602}));
  // JOE and ANN are tied by the household alone, so that reason must show in the group.
  EXPECT_TRUE(homes[0].reasons & kHousehold);
}

}  // namespace
}  // namespace brightpost::duplicates
