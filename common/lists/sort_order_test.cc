#include "common/lists/sort_order.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/format/case_fold.h"
#include "common/format/mail_record.h"
#include "common/lists/sort_keys_file.h"

namespace brightpost::lists {
namespace {

namespace fs = std::filesystem;

class SortOrderTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes running at the same time apart. Tests in one
  // process reuse the same path in turn, so it is emptied first.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bp_sort_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    files_ = std::make_unique<LocalFileSystem>(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  RecordFile Mail(const std::vector<MailRecord>& records) {
    RecordFile mail = files_->OpenRecords("L.m", MailRecord::kSize, OpenMode::kLocked);
    // Without this, records already in the file would stay in front and the new ones would not be
    // numbered from 1.
    mail.TruncateTo(0);
    for (const MailRecord& r : records) mail.Write(mail.RecordCount() + 1, r.Encode());
    return mail;
  }
  static MailRecord Rec(std::string zip, std::string last, std::string first = "",
                        char status = ' ') {
    MailRecord r;
    r.zip = zip;
    r.lastName = last;
    r.firstName = first;
    r.status = status;
    return r;
  }

  fs::path dir_;
  std::unique_ptr<FileSystem> files_;
};

TEST_F(SortOrderTest, KeysDirectionsBlanksAndCase) {
  // CP437: 0x82 is e-acute, 0x90 its capital; 0x8E is A-umlaut.
  const std::vector<MailRecord> list = {
      Rec("60601", "smith", "Ann"),       // 1
      Rec("10001", "Jones", "Bob", 'D'),  // 2: deleted records are sorted too
      Rec("", "Adams", "Cy"),             // 3: blank ZIP
      Rec("60601", "SMITH", "ann"),       // 4: equal to 1 ignoring case
      Rec("10001", "", "Dee"),            // 5: blank last name
      Rec("100011234", "jones", "Eve"),   // 6: ZIP+4 after the 5-digit ZIP
      Rec("60601", "\x82tienne", "Flo"),  // 7
      Rec("60601", "\x90TIENNE", "Gus"),  // 8: equal to 7 ignoring case
  };
  struct Case {
    std::string keys;
    // Expected record numbers, counted from 1, in sorted order.
    std::vector<std::uint32_t> order;
  };
  // In "-zip,first" the 60601 group comes first, ordered Ann, ann, Flo, Gus (1, 4, 7, 8). Then
  // comes 100011234 (6), then 10001 with Bob before Dee (2, 5), and the blank ZIP (3) ends the
  // list although the key is descending.
  const std::vector<Case> cases = {
      {"zip", {2, 5, 6, 1, 4, 7, 8, 3}},        {"zip,last", {2, 5, 6, 1, 4, 7, 8, 3}},
      {"last", {3, 2, 6, 1, 4, 7, 8, 5}},   // 'S' (0x53) before the accented letters (0x90)
      {"-last", {7, 8, 1, 4, 2, 6, 3, 5}},  // descending, equal keys stable, blank still last
      {"-zip,first", {1, 4, 7, 8, 6, 2, 5, 3}}, {"-record", {8, 7, 6, 5, 4, 3, 2, 1}},
      {"state", {1, 2, 3, 4, 5, 6, 7, 8}},  // all blank: the list order
  };
  RecordFile mail = Mail(list);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(SortedRecordNumbers(mail, ParseSortKeys(c.keys)), c.order);
  }
}

TEST_F(SortOrderTest, AListLargerThanMemoryGivesTheSameOrder) {
  std::mt19937 random(7);
  std::vector<MailRecord> list;
  // Names alike in their first letters: past the keys' first 20 bytes (the 9-character
  // ZIP and the first 9 letters) only the rest of the name orders them.
  const char* lasts[] = {"Smith",
                         "smith",
                         "Brown",
                         "",
                         "Lee",
                         "O'Neil",
                         "lee",
                         "Abernathy-Cole",
                         "ABERNATHY-COLT",
                         "Abernathy-Cola",
                         "abernathy-cole"};
  for (int i = 0; i < 20000; ++i) {
    list.push_back(Rec(std::to_string(10000 + random() % 40), lasts[random() % 11],
                       std::string(1, static_cast<char>('a' + random() % 26))));
  }
  RecordFile mail = Mail(list);
  const auto keys = ParseSortKeys("zip,-last,first");
  std::int64_t lastDone = -1;
  bool ordered = true;
  // A budget of 64 KB: parts of about 1,200 records, sorted one after another.
  EXPECT_EQ(WriteSortedOrder(
                *files_, mail, "small.srt", keys,
                [&](std::int64_t done, std::int64_t total) {
                  ordered = ordered && done > lastDone && done <= total;
                  lastDone = done;
                },
                64 << 10),
            20000);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(lastDone, 40000);
  EXPECT_EQ(WriteSortedOrder(*files_, mail, "whole.srt", keys), 20000);
  const RecordFile small = files_->OpenRecords("small.srt", 4, OpenMode::kShared);
  const RecordFile whole = files_->OpenRecords("whole.srt", 4, OpenMode::kShared);
  ASSERT_EQ(small.RecordCount(), 20000);
  std::vector<std::uint8_t> a(20000 * 4), b(20000 * 4);
  small.ReadBlock(1, 20000, a);
  whole.ReadBlock(1, 20000, b);
  EXPECT_EQ(a, b);

  // Against a reference: a stable sort of the decoded fields.
  std::vector<std::uint32_t> expected(20000);
  for (std::uint32_t i = 0; i < 20000; ++i) expected[i] = i + 1;
  const auto upper = [](const std::string& s) { return UpperAscii(s); };
  std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t x, std::uint32_t y) {
    const MailRecord& p = list[x - 1];
    const MailRecord& q = list[y - 1];
    if (p.zip != q.zip) return p.zip.View() < q.zip.View();
    if (p.lastName.IsBlank() != q.lastName.IsBlank()) return q.lastName.IsBlank();
    if (upper(p.lastName.Trimmed()) != upper(q.lastName.Trimmed())) {
      return std::string(upper(std::string(p.lastName.View()))) >
             std::string(upper(std::string(q.lastName.View())));
    }
    return upper(std::string(p.firstName.View())) < upper(std::string(q.firstName.View()));
  });
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::uint8_t* e = &a[i * 4];
    MbfSingle stored;
    std::copy(e, e + 4, stored.bytes.begin());
    ASSERT_EQ(stored.ToDouble(), expected[i]) << "position " << i + 1;
  }
}

// A list split by key whose sample of keys (short runs of records spread over the list)
// misjudges it: the records between the sampled ones all have one ZIP code, so the part
// that takes it comes out larger than memory holds, and the list is sorted in runs that
// are merged instead. The order is the same.
TEST_F(SortOrderTest, AListTheSampleMisjudgesIsSortedInRuns) {
  std::mt19937 random(11);
  std::vector<MailRecord> list;
  // 20,000 records: the sample reads 8 records at every 19th (1,024 places).
  for (int i = 0; i < 20000; ++i) {
    const bool sampled = i % 19 < 8 && i / 19 < 1024;
    list.push_back(Rec(sampled ? std::to_string(10000 + random() % 80000) : "99999",
                       std::string(1, static_cast<char>('a' + random() % 26))));
  }
  RecordFile mail = Mail(list);
  const auto keys = ParseSortKeys("zip,last");
  std::vector<std::uint32_t> expected(list.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
  std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t x, std::uint32_t y) {
    const MailRecord& p = list[x - 1];
    const MailRecord& q = list[y - 1];
    if (p.zip != q.zip) return p.zip.View() < q.zip.View();
    return UpperAscii(std::string(p.lastName.View())) < UpperAscii(std::string(q.lastName.View()));
  });
  EXPECT_EQ(SortedRecordNumbers(mail, keys, nullptr, 64 << 10, 0), expected);
  EXPECT_EQ(SortedRecordNumbers(mail, keys, nullptr, 64 << 10, 4), expected);
}

// A list of one run whose keys mostly share their first bytes (a group too large to be
// sorted apart from its places) beside small groups: the same stable order.
TEST_F(SortOrderTest, AListMostlyOfOneZipKeepsItsStableOrder) {
  std::mt19937 random(11);
  const char* lasts[] = {"Smith", "smith", "SMITH", "", "Lee", "\x82tienne", "\x90TIENNE"};
  std::vector<MailRecord> list;
  for (int i = 0; i < 40000; ++i) {
    const std::string zip =
        random() % 10 == 0 ? std::to_string(10000 + random() % 90000) : std::string("60601");
    list.push_back(Rec(zip, lasts[random() % 7]));
  }
  RecordFile mail = Mail(list);
  std::vector<std::uint32_t> expected(list.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
  const auto folded = [](const MailRecord& r) {
    std::string s(r.lastName.View());
    for (char& c : s) c = static_cast<char>(kCaseFold[static_cast<std::uint8_t>(c)]);
    return s;
  };
  std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t x, std::uint32_t y) {
    const MailRecord& p = list[x - 1];
    const MailRecord& q = list[y - 1];
    if (p.zip != q.zip) return p.zip.View() < q.zip.View();
    if (p.lastName.IsBlank() != q.lastName.IsBlank()) return q.lastName.IsBlank();
    return folded(p) < folded(q);
  });
  EXPECT_EQ(SortedRecordNumbers(mail, ParseSortKeys("zip,last")), expected);
}

// The sort against a plain stable sort of the documented order, on a list whose keys share
// long beginnings and hold every kind of byte (blanks of spaces or NULs, both cases of the
// accented letters, bytes at either end of the code page), for key sets shorter and
// longer than what the sort keeps of a key in memory; with threads where the machine
// has processors for them and without (the process held to one processor).
TEST_F(SortOrderTest, LargeListsAgreeWithAPlainStableSortWithAndWithoutThreads) {
  std::mt19937 random(3);
  const std::string alphabet("aAzZ09 -'\x81\x9A\x82\x90\x84\x8E\x7F\xFF\xE1\x00", 19);
  const std::vector<std::string> common = {
      "",      std::string(3, '\0'), "abernathy-colebrookes", "ABERNATHY-COLEBROOKER", "Abernathy",
      " smith"};
  const auto text = [&](std::size_t width) {
    if (random() % 2 == 0) return common[random() % common.size()].substr(0, width);
    std::string s(random() % (width + 1), ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  std::vector<MailRecord> list;
  for (int i = 0; i < 30000; ++i) {
    MailRecord r;
    r.company = text(30);
    r.firstName = text(20);
    r.lastName = random() % 3 == 0 ? std::string("abernathy-colebrooke") : text(20);
    r.city = text(16);
    r.state = text(2);
    r.zip = random() % 4 == 0 ? std::string("100011234") : text(9);
    r.carrierRoute = text(4);
    list.push_back(r);
  }
  for (int i = 0; i < 5000; ++i) list.push_back(list[random() % list.size()]);  // equal records
  RecordFile mail = Mail(list);

  const auto field = [](const MailRecord& r, SortField f) -> std::string {
    switch (f) {
      case SortField::kZip:
        return std::string(r.zip.View());
      case SortField::kCarrierRoute:
        return std::string(r.carrierRoute.View());
      case SortField::kState:
        return std::string(r.state.View());
      case SortField::kCity:
        return std::string(r.city.View());
      case SortField::kLastName:
        return std::string(r.lastName.View());
      case SortField::kFirstName:
        return std::string(r.firstName.View());
      case SortField::kCompany:
        return std::string(r.company.View());
      case SortField::kRecord:
        return "";
    }
    return "";
  };
  const auto folded = [](const std::string& s) {
    std::vector<std::uint8_t> out;
    for (const char c : s) out.push_back(kCaseFold[static_cast<std::uint8_t>(c)]);
    return out;
  };
  const auto blank = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\0'; });
  };
  for (const char* keyText : {"zip,last", "-company,last", "city,-first,record",
                              "last,-zip,company,first", "-record", "route,-state,zip"}) {
    SCOPED_TRACE(keyText);
    const auto keys = ParseSortKeys(keyText);
    std::vector<std::uint32_t> expected(list.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t x, std::uint32_t y) {
      for (const SortKey& key : keys) {
        if (key.field == SortField::kRecord) return key.descending ? x > y : x < y;
        const std::string a = field(list[x - 1], key.field);
        const std::string b = field(list[y - 1], key.field);
        if (blank(a) != blank(b)) return blank(b);
        if (blank(a)) continue;
        const auto fa = folded(a);
        const auto fb = folded(b);
        if (fa != fb) return key.descending ? fb < fa : fa < fb;
      }
      return false;
    });
    EXPECT_EQ(SortedRecordNumbers(mail, keys), expected);
    // Four workers whatever the size; parts of about 1,000 records (a budget of 64 KB),
    // read and sorted with and without workers.
    EXPECT_EQ(SortedRecordNumbers(mail, keys, nullptr, 0, 4), expected);
    EXPECT_EQ(SortedRecordNumbers(mail, keys, nullptr, 64 << 10, 4), expected);
    EXPECT_EQ(SortedRecordNumbers(mail, keys, nullptr, 64 << 10, 0), expected);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &all)) {
        CPU_SET(c, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const auto alone = SortedRecordNumbers(mail, keys, nullptr, 0, 4);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(alone, expected);
  }
}

// A sort of a list again holds the old order from the start (another open of it is
// refused), lets go of it once written, and remembers the keys; a link is not opened.
TEST_F(SortOrderTest, ListSortHoldsTheOldOrderAndRemembersTheKeys) {
  RecordFile mail = Mail({Rec("20001", "B"), Rec("10001", "A")});
  const Opener open = DirectOpener(*files_);
  ASSERT_EQ(WriteSortedOrder(*files_, mail, "L.srt", ParseSortKeys("record")), 2);
  {
    ListSort sort(*files_, open, "L", "L.srt");
    EXPECT_THROW(files_->OpenRecords("L.srt", 4, OpenMode::kShared), FileInUseError);
    EXPECT_EQ(sort.Run(mail, ParseSortKeys("zip")), 2);
    EXPECT_NO_THROW(files_->OpenRecords("L.srt", 4, OpenMode::kLocked));
  }
  EXPECT_EQ(LastSortKeys(open, "L"), ParseSortKeys("zip"));
  std::vector<std::uint8_t> bytes(8);
  files_->OpenRecords("L.srt", 4, OpenMode::kShared).ReadBlock(1, 2, bytes);
  const auto two = MbfSingle::FromWhole(2).bytes;
  EXPECT_TRUE(std::equal(two.begin(), two.end(), bytes.begin()));

  // The link's file is held by another open: a sort that opened it would be refused.
  fs::rename(dir_ / "L.srt", dir_ / "target.srt");
  fs::create_symlink(dir_ / "target.srt", dir_ / "L.srt");
  const RecordFile other = files_->OpenRecords("target.srt", 4, OpenMode::kLocked);
  ListSort sort(*files_, open, "L", "L.srt");
  EXPECT_EQ(sort.Run(mail, ParseSortKeys("-zip")), 2);
  EXPECT_FALSE(fs::is_symlink(dir_ / "L.srt"));
}

// The order replaces the old file by a rename: a link at the name is replaced, the file it
// named untouched; a sort that fails keeps the old file whole and leaves nothing beside it.
TEST_F(SortOrderTest, TheOldFileIsReplacedWholeAndALinkIsNotFollowed) {
  RecordFile mail = Mail({Rec("20001", "B"), Rec("10001", "A")});
  const auto keys = ParseSortKeys("zip");
  const std::vector<std::uint8_t> outside = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    RecordFile target = files_->OpenRecords("outside.bin", 1, OpenMode::kLocked);
    target.WriteBlock(1, outside);
  }
  fs::create_symlink(dir_ / "outside.bin", dir_ / "L.srt");
  EXPECT_EQ(WriteSortedOrder(*files_, mail, "L.srt", keys), 2);
  EXPECT_FALSE(fs::is_symlink(dir_ / "L.srt"));
  std::vector<std::uint8_t> bytes(8);
  files_->OpenRecords("outside.bin", 1, OpenMode::kShared).ReadBlock(1, 8, bytes);
  EXPECT_EQ(bytes, outside);
  files_->OpenRecords("L.srt", 4, OpenMode::kShared).ReadBlock(1, 2, bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0, 0x82, 0, 0, 0, 0x81}));  // 2, 1

  // A disk that fills up while the new file is written: the old one stays as it was.
  FaultInjectingFileSystem faulty(*files_);
  FaultPlan full;
  full.pathContains = "-new";
  full.writeLimit = 5;
  faulty.SetFaultPlan(&full);
  EXPECT_THROW(WriteSortedOrder(faulty, mail, "L.srt", ParseSortKeys("-zip")), FileError);
  files_->OpenRecords("L.srt", 4, OpenMode::kShared).ReadBlock(1, 2, bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0, 0x82, 0, 0, 0, 0x81}));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"L.m", "L.srt", "outside.bin"}));
}

// Record numbers as the sorted order stores them, against the format's own converter.
TEST_F(SortOrderTest, RecordNumbersAreStoredAsTheFormatWritesThem) {
  std::vector<MailRecord> list;
  for (int i = 0; i < 3000; ++i) list.push_back(Rec(std::to_string(99999 - i), "X"));
  RecordFile mail = Mail(list);
  ASSERT_EQ(WriteSortedOrder(*files_, mail, "L.srt", ParseSortKeys("-record")), 3000);
  std::vector<std::uint8_t> bytes(3000 * 4);
  files_->OpenRecords("L.srt", 4, OpenMode::kShared).ReadBlock(1, 3000, bytes);
  for (int i = 0; i < 3000; ++i) {
    const auto expected = MbfSingle::FromWhole(3000 - i).bytes;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), &bytes[i * 4])) << i;
  }
}

TEST(SortKeys, Parsing) {
  EXPECT_EQ(ParseSortKeys("zip,-last"),
            (std::vector<SortKey>{{SortField::kZip, false}, {SortField::kLastName, true}}));
  EXPECT_EQ(ParseSortKeys("ROUTE"), (std::vector<SortKey>{{SortField::kCarrierRoute, false}}));
  // In turn: an empty list, a trailing comma, an empty part in the middle, an unknown name, one
  // key given in both directions, and a '-' without a name.
  for (const char* bad : {"", "zip,", "zip,,last", "name", "zip,-zip", "-"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseSortKeys(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace brightpost::lists
