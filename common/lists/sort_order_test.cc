/*
 * Runs the sort over real record files in a temporary directory and compares the record numbers it
 * returns with orders known beforehand. One test uses a short list whose order can be traced by
 * hand. Another uses 20000 random records, sorted once with a small memory budget and once with
 * the default, then checked against a plain stable sort. The fixture writes each list to a mail
 * file whose record numbers follow the list, so record n is element n - 1. Key parsing is tested
 * apart, without files.
 */
#include "common/lists/sort_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "common/files/local_file_system.h"
#include "common/format/mail_record.h"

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

TEST_F(SortOrderTest, RunsMergedFromTheTemporaryFileGiveTheSameOrder) {
  // The fixed seed gives the same sequence of numbers on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<MailRecord> list;
  const char* lasts[] = {"Smith", "smith", "Brown", "", "Lee", "O'Neil", "lee"};
  for (int i = 0; i < 20000; ++i) {
    // 40 ZIPs, 7 last names and 26 first names allow at most 7280 combinations, so 20000 records
    // must contain many equal keys. These show whether the merge keeps list order between runs.
    list.push_back(Rec(std::to_string(10000 + random() % 40), lasts[random() % 7],
                       std::string(1, static_cast<char>('a' + random() % 26))));
  }
  RecordFile mail = Mail(list);
  const auto keys = ParseSortKeys("zip,-last,first");
  RecordFile small = files_->OpenRecords("small.srt", 4, OpenMode::kLocked);
  RecordFile whole = files_->OpenRecords("whole.srt", 4, OpenMode::kLocked);
  std::int64_t lastDone = -1;
  bool ordered = true;
  // A budget of 64 KB: runs of about 1,000 records, 20 of them merged.
  EXPECT_EQ(WriteSortedOrder(
                mail, small, keys,
                [&](std::int64_t done, std::int64_t total) {
                  // Progress has to rise strictly from call to call and stay within the total; a
                  // repeated value fails too.
                  ordered = ordered && done > lastDone && done <= total;
                  lastDone = done;
                },
                64 << 10),
            20000);
  EXPECT_TRUE(ordered);
  // The last report is two steps for each of the 20000 records.
  EXPECT_EQ(lastDone, 40000);
  EXPECT_EQ(WriteSortedOrder(mail, whole, keys), 20000);
  ASSERT_EQ(small.RecordCount(), 20000);
  std::vector<std::uint8_t> a(20000 * 4), b(20000 * 4);
  small.ReadBlock(1, 20000, a);
  whole.ReadBlock(1, 20000, b);
  EXPECT_EQ(a, b);

  // Against a reference: a stable sort of the decoded fields.
  std::vector<std::uint32_t> expected(20000);
  // Starts in list order, which the stable sort then keeps for equal keys.
  for (std::uint32_t i = 0; i < 20000; ++i) expected[i] = i + 1;
  const auto upper = [](const std::string& s) { return UpperAscii(s); };
  std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t x, std::uint32_t y) {
    const MailRecord& p = list[x - 1];
    const MailRecord& q = list[y - 1];
    if (p.zip != q.zip) return p.zip.View() < q.zip.View();
    // Decided before the descending comparison, so a blank name goes last and is not affected by
    // the direction.
    if (p.lastName.IsBlank() != q.lastName.IsBlank()) return q.lastName.IsBlank();
    if (upper(p.lastName.Trimmed()) != upper(q.lastName.Trimmed())) {
      // Greater-than because the key is "-last"; the ZIP and first name compare upwards. ASCII
      // capitals are enough here, as the generated names have no accented letters.
      return std::string(upper(std::string(p.lastName.View()))) >
             std::string(upper(std::string(q.lastName.View())));
    }
    return upper(std::string(p.firstName.View())) < upper(std::string(q.firstName.View()));
  });
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Entry i starts at byte i * 4 and is decoded from its MBF form before comparing. Checking one
    // file is enough, since both were compared above.
    const std::uint8_t* e = &a[i * 4];
    MbfSingle stored;
    std::copy(e, e + 4, stored.bytes.begin());
    ASSERT_EQ(stored.ToDouble(), expected[i]) << "position " << i + 1;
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
