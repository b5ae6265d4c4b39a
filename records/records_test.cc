// The records editor's screens, run whole on a headless platform: finding, changing,
// deleting, adding, leaving, a record changed at another workstation meanwhile, a list
// held by another program, and the sort offered after an add.

#include "records/records.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/files/local_file_system.h"
#include "common/lists/sort_keys_file.h"
#include "common/lists/sort_order.h"
#include "common/testing/headless_platform.h"
#include "common/testing/holding_process.h"
#include "common/testing/list_workspace.h"
#include "records/find.h"
#include "records/record_form.h"

namespace brightpost::records {
namespace {

using test_support::HeadlessPlatform;
using test_support::JoinRows;

MailRecord Person(std::string_view last, std::string_view first, std::string_view city,
                  char status = ' ') {
  MailRecord r;
  r.status = status;
  r.company = "Company of " + std::string(last);
  r.firstName = first;
  r.lastName = last;
  r.address1 = "1 Main St";
  r.city = city;
  r.state = "OH";
  r.zip = "45402";
  r.selectCodes = "AB";
  r.phone = "555-0100";
  r.date = MbfSingle::FromWhole(920101);
  r.numeric = MbfSingle::FromWhole(3);
  for (int i = 0; i < 6; ++i)
    r.indexWords[static_cast<std::size_t>(i)] = MbfSingle::FromWhole(i + 7);
  return r;
}

std::array<UserFieldDef, 10> UserFields() {
  std::array<UserFieldDef, 10> fields{};
  fields[0] = {'C', "Member Type", 12};
  fields[1] = {'D', "Joined", 4};
  fields[2] = {'N', "Donation", 6};
  return fields;
}

std::string Slice(const std::string& bytes, std::size_t record, std::size_t offset,
                  std::size_t length, std::size_t recordLength = 240) {
  return bytes.substr((record - 1) * recordLength + offset, length);
}

// A list SMITH of four records (the third deleted, the fourth with a user record),
// current, on a headless platform.
struct Bench {
  HeadlessPlatform p;
  Bench() {
    MailRecord withUser = Person("M\x81ller", "Ann", "Akron");  // CP437 ü
    withUser.userFieldsRecNo = MbfSingle::FromWhole(1);
    test_support::RegisterList(
        p.dir, {.name = "SMITH",
                .records = {Person("Smith", "Pat", "Dayton"), Person("smithers", "Lee", "Xenia"),
                            Person("Smyth", "Kim", "Kent", 'D'), withUser},
                .userFields = UserFields()});
    test_support::MakeCurrent(p.dir, "SMITH");
    std::string user = "Gold        ";
    const auto joined = MbfSingle::FromWhole(850315).bytes;
    user.append(reinterpret_cast<const char*>(joined.data()), 4);
    const auto donation = MbfSingle::FromWhole(25).bytes;
    user.append(reinterpret_cast<const char*>(donation.data()), 4);
    user += "zz";  // the donation field's bytes after its number
    p.dir.Write("SMITH.um", user);
    before = p.dir.Read("SMITH.m");
  }
  HeadlessConsole& keys() { return p.console; }
  int Run() { return p.Run(kRecordsProfile, &records::Run); }
  // From the option screen: find by last name starting with `prefix`, record order.
  HeadlessConsole& FindLast(std::string_view prefix) {
    return keys().Type("FL").Press(kF1).Type(prefix).Press(kEnter);
  }
  // Back from a record screen to the end: list, find screen, option screen, main menu.
  HeadlessConsole& LeaveAll() { return keys().Press(kEsc).Press(kEsc).Press(kEsc).Type("M"); }
  // Another workstation writes `record` over record `number` of the list.
  void WriteElsewhere(std::int64_t number, const MailRecord& record) {
    LocalFileSystem disk(p.dir.path().string());
    RecordFile file = disk.OpenRecords("SMITH.m", 240, OpenMode::kLocked);
    file.Write(number, record.Encode());
  }
  std::string before;
};

TEST(RecordsFlow, ScreenFlows) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> script;
    std::function<void(Bench&, const std::string& rows)> check;
  };
  const std::vector<Case> cases = {
      {"a changed company is written, every other byte kept",
       [](Bench& b) {
         b.FindLast("SMITHE").Press(kEnter);  // one match: smithers
         b.keys().Press(kDown).Press(kF1).Type("NEWCO").Press(kF10).Press(kEnter);
         b.LeaveAll();
       },
       [](Bench& b, const std::string&) {
         const std::string now = b.p.dir.Read("SMITH.m");
         EXPECT_EQ(Slice(now, 2, 1, 30), "NEWCO" + std::string(25, ' '));
         std::string expected = b.before;
         expected.replace(240 + 1, 30, "NEWCO" + std::string(25, ' '));
         EXPECT_EQ(now, expected);
         EXPECT_FALSE(b.p.dir.Exists("SMITH.m-journal"));
       }},
      {"F5 deletes and F5 again undeletes",
       [](Bench& b) {
         b.FindLast("smith").Press(kEnter).Press(kF5).Press(kEnter);
         b.keys().Then([&b] { EXPECT_EQ(Slice(b.p.dir.Read("SMITH.m"), 1, 0, 1), "D"); });
         b.keys().Press(kF5).Press(kEnter);
         b.LeaveAll();
       },
       [](Bench& b, const std::string&) { EXPECT_EQ(b.p.dir.Read("SMITH.m"), b.before); }},
      {"the list shows every match, deleted ones marked, case ignored",
       [](Bench& b) {
         b.FindLast("sm");
         b.keys().Then([&b] {
           EXPECT_NE(b.p.Row(1).find("3 matches: Last Name starting with sm, record order"),
                     std::string::npos);
           EXPECT_EQ(b.p.Cells(3, 1, 30), "       1   Smith              ");
           EXPECT_EQ(b.p.Cells(4, 1, 30), "       2   smithers           ");
           EXPECT_EQ(b.p.Cells(5, 1, 30), "       3 D Smyth              ");
         });
         b.keys().Press(kEsc).Press(kEsc).Type("M");
       },
       [](Bench&, const std::string&) {}},
      {"a name with an accented letter is listed as it reads",
       [](Bench& b) {
         b.FindLast("M");
         b.keys().Then([&b] { EXPECT_EQ(b.p.Cells(3, 1, 30), "       4   Müller             "); });
         b.keys().Press(kEsc).Press(kEsc).Type("M");
       },
       [](Bench&, const std::string&) {}},
      {"leaving a changed screen asks; N stays, Y drops the change",
       [](Bench& b) {
         b.FindLast("smithe").Press(kEnter).Press(kDown).Type("XX").Press(kEsc);
         b.keys().Then([&b] {
           EXPECT_EQ(b.p.Cells(25, 3, 43), "Leave without saving your changes? (Y/N)...");
         });
         b.keys().Type("N").Press(kEsc).Type("y");
         b.keys().Press(kEsc).Press(kEsc).Type("M");
       },
       [](Bench& b, const std::string&) { EXPECT_EQ(b.p.dir.Read("SMITH.m"), b.before); }},
      {"a user field of a record with a user record is written in place",
       [](Bench& b) {
         b.FindLast("m").Press(kEnter);
         b.keys().Then([&b] { EXPECT_EQ(b.p.Cells(19, 3, 29), "Member Type....► Gold▬▬▬▬▬▬▬▬"); });
         b.keys().Press(kUp);  // the error tone: Up on the first field
         for (int i = 0; i < 15; ++i) b.keys().Press(kDown);
         b.keys().Press(kDown).Press(kDown).Press(kF1).Type("40.5").Press(kF10).Press(kEnter);
         b.LeaveAll();
       },
       [](Bench& b, const std::string&) {
         EXPECT_EQ(b.p.dir.Read("SMITH.m"), b.before);
         const std::string user = b.p.dir.Read("SMITH.um");
         ASSERT_EQ(user.size(), 22u);
         const auto value = MbfSingle::FromDouble(40.5)->bytes;
         EXPECT_EQ(user.substr(16, 4), std::string(value.begin(), value.end()));
         EXPECT_EQ(user.substr(0, 16).substr(0, 4), "Gold");
         EXPECT_EQ(user.substr(20, 2), "zz");  // the field's bytes after its number
       }},
      {"an add appends a record with combine's values and its user record",
       [](Bench& b) {
         b.keys().Type("A").Press(kDown).Type("Acme").Press(kDown).Type("Jo").Press(kDown);
         b.keys().Type("Doe");
         for (int i = 0; i < 12; ++i) b.keys().Press(kDown);
         b.keys().Type("Silver").Press(kF10).Press(kEnter).Press(kEsc).Type("M");
         b.keys().Then([&b] {
           EXPECT_NE(JoinRows(b.p.frame()).find("Sort it again from the main menu (S)"),
                     std::string::npos);
         });
         b.keys().Press(kEnter);
       },
       [](Bench& b, const std::string&) {
         const std::string now = b.p.dir.Read("SMITH.m");
         ASSERT_EQ(now.size(), 5u * 240);
         EXPECT_EQ(now.substr(0, 4 * 240), b.before);
         MailRecord expected;
         expected.company = "Acme";
         expected.firstName = "Jo";
         expected.lastName = "Doe";
         expected.userFieldsRecNo = MbfSingle::FromWhole(2);
         const auto bytes = expected.Encode();
         EXPECT_EQ(now.substr(4 * 240), std::string(bytes.begin(), bytes.end()));
         const std::string user = b.p.dir.Read("SMITH.um");
         ASSERT_EQ(user.size(), 44u);
         EXPECT_EQ(user.substr(22, 12), "Silver      ");
         // The empty date and number: an MBF 0; the number field's last two bytes blank.
         EXPECT_EQ(user.substr(34, 10), std::string(8, '\0') + "  ");
       }},
      {"a date that is not a date is refused where it was typed",
       [](Bench& b) {
         b.FindLast("smithe").Press(kEnter);
         for (int i = 0; i < 11; ++i) b.keys().Press(kDown);
         b.keys().Press(kF1).Type("13/01/87").Press(kEnter);
         b.keys().Type("122587").Press(kF10).Press(kEnter);
         b.LeaveAll();
       },
       [](Bench& b, const std::string&) {
         EXPECT_GE(b.p.console.bells(), 1);  // the message's error tone
         const auto date = MbfSingle::FromWhole(871225).bytes;
         EXPECT_EQ(Slice(b.p.dir.Read("SMITH.m"), 2, 185, 4),
                   std::string(date.begin(), date.end()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    c.script(b);
    EXPECT_EQ(b.Run(), 0) << JoinRows(b.p.frame());
    EXPECT_EQ(b.p.handedOverTo(), "mainmenu");
    c.check(b, JoinRows(b.p.frame()));
  }
}

// Another workstation's change between the screen's filling and the save: both shown;
// Y keeps this screen's version, T takes theirs.
TEST(RecordsFlow, ARecordChangedElsewhereShowsBothAndAsks) {
  for (const char answer : {'Y', 'T'}) {
    SCOPED_TRACE(std::string("answer ") + answer);
    Bench b;
    b.FindLast("smithe").Press(kEnter).Press(kDown).Press(kF1).Type("MINE");
    b.keys().Then([&b] {
      // The other workstation: a new city and index words for record 2.
      MailRecord theirs = Person("smithers", "Lee", "Theirtown");
      theirs.indexWords[0] = MbfSingle::FromWhole(99);
      b.WriteElsewhere(2, theirs);
    });
    b.keys().Press(kF10);
    b.keys().Then([&b] {
      EXPECT_NE(JoinRows(b.p.frame()).find("changed at another workstation"), std::string::npos);
      EXPECT_NE(b.p.Row(4).find("Company"), std::string::npos) << JoinRows(b.p.frame());
      EXPECT_NE(b.p.Row(4).find("MINE"), std::string::npos);
      EXPECT_NE(b.p.Row(5).find("Theirtown"), std::string::npos);
    });
    b.keys().Type(std::string(1, answer));
    if (answer == 'Y') b.keys().Press(kEnter);  // the saved message
    b.LeaveAll();
    EXPECT_EQ(b.Run(), 0) << JoinRows(b.p.frame());
    MailRecord expected = Person("smithers", "Lee", answer == 'Y' ? "Xenia" : "Theirtown");
    if (answer == 'Y') expected.company = "MINE";
    expected.indexWords[0] = MbfSingle::FromWhole(99);  // not this editor's: theirs kept
    const auto bytes = expected.Encode();
    EXPECT_EQ(Slice(b.p.dir.Read("SMITH.m"), 2, 0, 240), std::string(bytes.begin(), bytes.end()));
  }
}

// A change elsewhere only of bytes this screen does not show (a reindex's index words) is
// no question: the save keeps them and writes this screen's fields.
TEST(RecordsFlow, AChangeOnlyOfIndexWordsMeanwhileIsKeptWithoutAQuestion) {
  Bench b;
  b.FindLast("smithe").Press(kEnter).Press(kDown).Press(kF1).Type("MINE");
  b.keys().Then([&b] {
    MailRecord reindexed = Person("smithers", "Lee", "Xenia");
    reindexed.indexWords[5] = MbfSingle::FromWhole(4242);
    b.WriteElsewhere(2, reindexed);
  });
  b.keys().Press(kF10);
  b.keys().Then([&b] {
    EXPECT_NE(b.p.Row(25).find("Record 2 was saved."), std::string::npos) << JoinRows(b.p.frame());
  });
  b.keys().Press(kEnter);
  b.LeaveAll();
  EXPECT_EQ(b.Run(), 0) << JoinRows(b.p.frame());
  MailRecord expected = Person("smithers", "Lee", "Xenia");
  expected.company = "MINE";
  expected.indexWords[5] = MbfSingle::FromWhole(4242);
  const auto bytes = expected.Encode();
  EXPECT_EQ(Slice(b.p.dir.Read("SMITH.m"), 2, 0, 240), std::string(bytes.begin(), bytes.end()));
}

// A program holding the whole list (formletter, a rewriter) makes the save wait with the
// file-in-use dialogue; T after it has gone saves.
TEST(RecordsFlow, AListHeldWholeMakesTheSaveWaitWithTheDialogue) {
  Bench b;
  const std::string root = b.p.dir.path().string();
  const auto holdList = [&](const std::function<bool()>& hold) {
    LocalFileSystem disk(root);
    RecordFile held = disk.OpenRecords("SMITH.m", 240, OpenMode::kLocked);
    return hold() ? 0 : 3;
  };
  test_support::HoldingProcess holder(holdList);
  b.FindLast("smithe");
  // Finding needs the list too: the dialogue; the holder goes and T finds.
  std::string dialogue;
  b.keys().Then([&] { dialogue = b.p.Cells(17, 10, 33); }).Then([&] { holder.Release(); });
  b.keys().Type("T").Press(kEnter).Press(kDown).Press(kF1).Type("LATER");
  std::optional<test_support::HoldingProcess> again;
  b.keys().Then([&] { again.emplace(holdList); }).Press(kF10);
  std::string second;
  b.keys().Then([&] { second = b.p.Cells(17, 10, 33); }).Then([&] { again->Release(); });
  b.keys().Type("T").Press(kEnter);
  b.LeaveAll();
  EXPECT_EQ(b.Run(), 0) << JoinRows(b.p.frame());
  EXPECT_EQ(dialogue, "The file SMITH is already in use.");
  EXPECT_EQ(second, "The file SMITH is already in use.");
  EXPECT_EQ(Slice(b.p.dir.Read("SMITH.m"), 2, 1, 5), "LATER");
}

// After an add the sorted order no longer covers the list: leaving says so and sorts
// again by the keys last used.
TEST(RecordsFlow, LeavingAfterAnAddOffersTheLastSort) {
  Bench b;
  LocalFileSystem disk(b.p.dir.path().string());
  lists::RememberSortKeys(lists::DirectOpener(disk), "SMITH", lists::ParseSortKeys("last"));
  b.keys().Type("A").Press(kDown).Press(kDown).Press(kDown).Type("Aaron").Press(kF10);
  b.keys().Press(kEnter).Press(kEsc).Type("M");
  b.keys().Then([&b] {
    EXPECT_NE(JoinRows(b.p.frame()).find("no longer covers the list"), std::string::npos);
    EXPECT_NE(JoinRows(b.p.frame()).find("Sort it again now by last (Y/N)?"), std::string::npos);
  });
  b.keys().Type("Y").Press(kEnter);
  EXPECT_EQ(b.Run(), 0) << JoinRows(b.p.frame());
  EXPECT_EQ(b.p.handedOverTo(), "mainmenu");
  const std::string order = b.p.dir.Read("SMITH.srt");
  ASSERT_EQ(order.size(), 5u * 4);
  const auto first = MbfSingle::FromWhole(5).bytes;  // Aaron
  EXPECT_EQ(order.substr(0, 4), std::string(first.begin(), first.end()));
}

// ---- the finder and the form, on their own ----

TEST(Finder, PrefixesByFieldIgnoringCase) {
  MailRecord r = Person(
      "\x80"
      "elik",
      "Ana", "Dayton");  // CP437 Ç
  r.zip = "454021234";
  r.phone = "(555) 010";
  const auto bytes = r.Encode();
  const struct {
    FindField field;
    const char* prefix;
    std::int64_t number;
    bool expected;
  } cases[] = {
      {FindField::kLastName,
       "\x87"
       "el",
       1, true},  // ç finds Ç
      {FindField::kLastName, "CEL", 1, false},
      {FindField::kLastName, "", 1, true},
      {FindField::kCompany, "company of", 1, true},
      {FindField::kZip, "45402123", 1, true},
      {FindField::kZip, "4541", 1, false},
      {FindField::kCity, "dAy", 1, true},
      {FindField::kPhone, "(555", 1, true},
      {FindField::kRecordNumber, "12", 125, true},
      {FindField::kRecordNumber, "12", 12, true},
      {FindField::kRecordNumber, "12", 21, false},
      {FindField::kRecordNumber, "123", 12, false},
      {FindField::kLastName,
       "\x87"
       "elik and far more than twenty",
       1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FindFieldName(c.field)) + " '" + c.prefix + "'");
    EXPECT_EQ(Matcher(c.field, c.prefix).Matches(c.number, bytes), c.expected);
  }
  EXPECT_EQ(InSortedOrder({2, 3, 5}, {5, 1, 2, 4, 3}), (std::vector<std::uint32_t>{5, 2, 3}));
}

TEST(Form, UnchangedTextsKeepTheirBytesAndTypedOnesAreEncoded) {
  const std::vector<FormField> fields = LayOutFields(UserFields());
  ASSERT_EQ(fields.size(), 15u + 3u);
  RecordImage image;
  MailRecord r = Person("Smith", "Pat", "Dayton");
  r.numeric.bytes = {1, 2, 3, 0};  // exponent 0: reads 0 whatever the rest holds
  r.Encode(image.mail);
  std::vector<std::string> shown;
  for (const FormField& f : fields) shown.push_back(FieldText(f, image));
  EXPECT_EQ(shown[11], "01/01/92");
  EXPECT_EQ(shown[12], "");
  EXPECT_EQ(shown[15], "");  // no user record
  std::vector<std::string> typed = shown;
  const std::vector<std::uint8_t> emptyUser(22, ' ');
  // Nothing typed: every byte kept, also the numeric field's odd bytes.
  EXPECT_EQ(ApplyTexts(fields, image, shown, typed, emptyUser).image, image);
  typed[0] = "d";
  typed[12] = "1,234.5";  // ReadNumber: 1
  typed[16] = "12/25/87";
  const Applied applied = ApplyTexts(fields, image, shown, typed, emptyUser);
  ASSERT_EQ(applied.badField, -1) << applied.problem;
  EXPECT_EQ(applied.image.mail[0], 'D');
  EXPECT_EQ(applied.image.mail[193 + 3], MbfSingle::FromWhole(1).bytes[3]);
  ASSERT_EQ(applied.image.user.size(), 22u);
  const auto date = MbfSingle::FromWhole(871225).bytes;
  EXPECT_TRUE(std::equal(date.begin(), date.end(), applied.image.user.begin() + 12));
  typed[0] = "X";
  EXPECT_EQ(ApplyTexts(fields, image, shown, typed, emptyUser).badField, 0);
}

}  // namespace
}  // namespace brightpost::records

namespace brightpost::records {
namespace {

// The review of likely duplicates on a list where record 3 repeats record 1 with another
// phone: D deletes the other record; C and a field letter copy that field into the kept
// record and delete the other; K keeps both.
TEST(RecordsFlow, ReviewOfDuplicates) {
  const struct {
    const char* name;
    const char* keys;
    const char* keptPhone;
    char otherStatus;
  } cases[] = {
      {"delete the other", "D", "555-0100", 'D'},
      {"copy the phone, then delete the other", "CJ", "555-0199", 'D'},
      {"keep both", "K", "555-0100", ' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessPlatform p;
    MailRecord again = Person("Smith", "Pat", "Dayton");
    again.phone = "555-0199";
    test_support::RegisterList(p.dir, {.name = "SMITH",
                                       .records = {Person("Smith", "Pat", "Dayton"),
                                                   Person("Jones", "Lee", "Xenia"), again}});
    test_support::MakeCurrent(p.dir, "SMITH");
    p.console.Type("D");
    p.console.Then([&] {
      EXPECT_NE(p.Row(1).find("group 1 of 1"), std::string::npos) << JoinRows(p.frame());
      EXPECT_NE(p.Row(4).find("Records: 1 (kept) >3"), std::string::npos);
    });
    p.console.Type(c.keys);
    if (std::string_view(c.keys) != "K") p.console.Press(kEsc);
    p.console.Type("M");
    EXPECT_EQ(p.Run(kRecordsProfile, &records::Run), 0) << JoinRows(p.frame());
    const std::string now = p.dir.Read("SMITH.m");
    EXPECT_EQ(Slice(now, 1, 168, 8), c.keptPhone);
    EXPECT_EQ(now[2 * 240], c.otherStatus);
    EXPECT_EQ(now[240], ' ');
  }
}

}  // namespace
}  // namespace brightpost::records
