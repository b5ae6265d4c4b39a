/*
 * Generates whole lists into throwaway folders and reads the raw bytes back, so the generator is
 * checked through the files it leaves and not only through the summary it returns. The fixture
 * supplies the folders and the helpers that slurp a file, cut it into fixed-length records and
 * decode them. The tests then compare files with each other, with the summary and with the city
 * dictionary. Record numbers in these files start at one, so lookups into the vectors subtract
 * one.
 */
#include "tools/sample_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/files/local_file_system.h"
#include "common/format/mail_record.h"

namespace brightpost::sample {
namespace {

namespace fs = std::filesystem;

// The table is read on the first call and then shared by the tests, since parsing it for each one
// would be wasted work.
const std::vector<ZipCity>& Zips() {
  static const std::vector<ZipCity> kTable = ReadZipTable(BRIGHTPOST_ZIP_TABLE);
  return kTable;
}

class SampleListTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakeDir(); }
  void TearDown() override {
    for (const auto& dir : dirs_) fs::remove_all(dir);
  }
  // Each folder handed out is remembered in dirs_, so a test may ask for more than one and
  // TearDown still removes them all.
  std::string MakeDir() {
    std::string pattern = (fs::temp_directory_path() / "bp_sample_XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
    // afterwards.
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dirs_.push_back(pattern);
    return pattern;
  }
  // A file that can't be opened yields an empty string and no error, so callers have to check size
  // or content themselves.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::vector<std::string> Records(const std::string& path, std::size_t length) {
    const std::string data = Slurp(path);
    // This is EXPECT because gtest's ASSERT macros can't be used in a function that returns a
    // value. The loop below drops an incomplete last record.
    EXPECT_EQ(data.size() % length, 0u) << path;
    std::vector<std::string> records;
    for (std::size_t at = 0; at + length <= data.size(); at += length) {
      records.push_back(data.substr(at, length));
    }
    return records;
  }
  // The span has a fixed extent, so bytes must hold at least kSize characters; strings cut by
  // Records with that length do.
  static MailRecord Mail(const std::string& bytes) {
    return MailRecord::Decode(std::span<const std::uint8_t, MailRecord::kSize>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), MailRecord::kSize));
  }
  // Reads the four-byte number that starts at offset at; the caller makes sure that four bytes are
  // there.
  static double Mbf(const std::string& bytes, std::size_t at) {
    MbfSingle m;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, m.bytes.begin());
    return m.ToDouble();
  }

  std::string root_;
  std::vector<std::string> dirs_;
};

TEST_F(SampleListTest, SameSeedSameBytes) {
  SampleOptions options;
  options.name = "smith";
  options.records = 3000;
  options.seed = 42;
  // With a stored path the two mfnames.mai files would differ, because each would name its own
  // folder.
  options.pathBlank = true;
  options.badCities = 0.1;
  const std::string other = MakeDir();
  WriteSampleList(LocalFileSystem(root_), Zips(), options);
  WriteSampleList(LocalFileSystem(other), Zips(), options);
  for (const char* file : {"SMITH.m", "SMITH.um", "SMITH.srt", "SMITH.sel", "mfnames.mai"}) {
    SCOPED_TRACE(file);
    const std::string a = Slurp(root_ + "/" + file);
    // Two missing files would both read as empty and compare equal, so emptiness is ruled out
    // first.
    EXPECT_FALSE(a.empty());
    // Comparing inside EXPECT_TRUE keeps a failure from dumping the binary contents, as EXPECT_EQ
    // would.
    EXPECT_TRUE(a == Slurp(other + "/" + file));
  }
  options.seed = 43;
  WriteSampleList(LocalFileSystem(other), Zips(), options);
  EXPECT_FALSE(Slurp(root_ + "/SMITH.m") == Slurp(other + "/SMITH.m"));
}

// Starts at the table entry, takes the user field layout from it, and uses that layout to cut and
// read the .um file.
TEST_F(SampleListTest, FilesAgreeWithEachOther) {
  SampleOptions options;
  options.name = "Jones";
  options.records = 5000;
  options.makeCurrent = true;
  const SampleSummary summary = WriteSampleList(LocalFileSystem(root_), Zips(), options);

  // The table entry: name, the folder as path, the user fields.
  const auto entries = Records(root_ + "/mfnames.mai", FileTableEntry::kSize);
  ASSERT_EQ(entries.size(), 1u);
  const FileTableEntry entry =
      FileTableEntry::Decode(std::span<const std::uint8_t, FileTableEntry::kSize>(
          reinterpret_cast<const std::uint8_t*>(entries[0].data()), FileTableEntry::kSize));
  EXPECT_EQ(entry.name.View(), "JONES   ");
  EXPECT_EQ(entry.path.Trimmed(), fs::path(root_).lexically_normal().string() + "/");
  EXPECT_EQ(Slurp(root_ + "/current.mai"), "JONES   ");
  const UserFieldLayout layout = LayoutOfUserFields(entry.userFields);
  std::string types;
  for (int k = 0; k < layout.count; ++k) types += entry.userFields[k].fieldType;
  // Five of the ten field slots are in use; the second is a date, which the check on joined below
  // relies on.
  EXPECT_EQ(types, "CDNCD");

  const auto mail = Records(root_ + "/JONES.m", MailRecord::kSize);
  const auto user = Records(root_ + "/JONES.um", static_cast<std::size_t>(layout.recordLength));
  const auto sorted = Records(root_ + "/JONES.srt", 4);
  ASSERT_EQ(static_cast<std::int64_t>(mail.size()), options.records);
  ASSERT_EQ(sorted.size(), mail.size());
  EXPECT_EQ(static_cast<std::int64_t>(user.size()), summary.userRecords);
  const std::string selectCodes = Slurp(root_ + "/JONES.sel");
  // An entry is 30 bytes, a 10-byte code and a 20-byte text, so 1080 bytes are 36 entries. The 12
  // filled ones take 360 bytes and the 24 blank ones the other 720.
  ASSERT_EQ(selectCodes.size(), 1080u);
  EXPECT_EQ(selectCodes.substr(0, 60),
            "A         Active customer     B         Board member        ");
  EXPECT_EQ(selectCodes.substr(360), std::string(720, ' '));  // 12 codes, then no entry

  // .srt is a permutation of the record numbers, in last-name order.
  std::vector<bool> seen(mail.size() + 1, false);
  std::string previousKey;
  for (const auto& r : sorted) {
    const double number = Mbf(r, 0);
    // The range is asserted before number is used as an index. Together with the equal record
    // counts and the check for repeats, it proves that every record number occurs exactly once.
    ASSERT_GE(number, 1);
    ASSERT_LE(number, static_cast<double>(mail.size()));
    const auto n = static_cast<std::size_t>(number);
    ASSERT_FALSE(seen[n]) << "record " << n << " twice in the sorted order";
    seen[n] = true;
    // The last name is the 20 bytes at offset 51. Upper-casing makes the order independent of
    // case, and equal names may follow each other.
    std::string key = mail[n - 1].substr(51, 20);
    for (char& c : key) c = UpperAscii(c);
    ASSERT_LE(previousKey, key);
    previousKey = key;
  }

  // userFieldsRecNo points into .um, each user record used once; dates are YYMMDD.
  std::vector<bool> used(user.size() + 1, false);
  std::int64_t deleted = 0;
  for (const auto& bytes : mail) {
    const MailRecord r = Mail(bytes);
    if (r.IsDeleted()) ++deleted;
    // A zero date means that none is set. As YYMMDD numbers, the limits stand for 1 January 1980
    // and 31 December 1999.
    if (!r.date.IsZero()) {
      ASSERT_GE(r.date.ToDouble(), 800101);
      ASSERT_LE(r.date.ToDouble(), 991231);
    }
    // Zero marks a mail record without a user record, which is why .um may be shorter than .m.
    if (r.userFieldsRecNo.IsZero()) continue;
    const double k = r.userFieldsRecNo.ToDouble();
    ASSERT_GE(k, 1);
    ASSERT_LE(k, static_cast<double>(user.size()));
    ASSERT_FALSE(used[static_cast<std::size_t>(k)]);
    used[static_cast<std::size_t>(k)] = true;
    // offsets[1] is where the second user field, the first D in CDNCD, starts within the .um
    // record.
    const double joined = Mbf(user[static_cast<std::size_t>(k) - 1], layout.offsets[1]);
    ASSERT_GE(joined, 800101);
    ASSERT_LE(joined, 991231);
  }
  EXPECT_EQ(deleted, summary.deleted);
  // The default fraction of 0.03 gives about 150 deleted records out of 5000; the limits of 75 and
  // 225 leave room for chance.
  EXPECT_GT(deleted, 5000 * 0.015);
  EXPECT_LT(deleted, 5000 * 0.045);
}

TEST_F(SampleListTest, BadCitiesAreCountedAndOthersMatchTheDictionary) {
  std::map<std::string, std::string> dictionary;
  for (const auto& record : BuildCityDictionary(Zips())) {
    // The key is the 5-byte ZIP code and the value the 16-byte blank-padded city, compared below
    // without trimming.
    dictionary.emplace(std::string(record.begin(), record.begin() + 5),
                       std::string(record.begin() + 5, record.end()));
  }
  // Both rounds write to the same folder, so the second also replaces the first one's files.
  for (const double fraction : {0.0, 0.2}) {
    SCOPED_TRACE(fraction);
    SampleOptions options;
    options.records = 4000;
    options.badCities = fraction;
    options.pathBlank = true;
    const SampleSummary summary = WriteSampleList(LocalFileSystem(root_), Zips(), options);
    std::int64_t differ = 0;
    std::int64_t blankZips = 0;
    for (const auto& bytes : Records(root_ + "/SAMPLE.m", MailRecord::kSize)) {
      const MailRecord r = Mail(bytes);
      const std::string zip = r.zip.Trimmed().substr(0, 5);
      if (zip.empty()) {
        ++blankZips;
        continue;
      }
      // Checked before the lookup, because operator[] would quietly insert an empty city for an
      // unknown ZIP code.
      ASSERT_EQ(dictionary.count(zip), 1u) << zip;
      // Upper-casing hides wrong-case cities, so differ counts just the misspelt ones.
      if (UpperAscii(r.city.View()) != dictionary[zip]) ++differ;
    }
    EXPECT_EQ(differ, summary.misspeltCities);
    EXPECT_GT(blankZips, 0);
    if (fraction == 0.0) {
      EXPECT_EQ(summary.misspeltCities + summary.wrongCaseCities, 0);
    } else {
      // The expected count is 796, so anything from 676 to 916 passes.
      EXPECT_NEAR(static_cast<double>(summary.misspeltCities + summary.wrongCaseCities),
                  4000 * 0.2 * 0.995, 120);
      EXPECT_GT(summary.wrongCaseCities, 0);
    }
  }
}

// SAMPLE gets entry 1 and OTHER entry 2. Writing "sample" again finds entry 1, since names are
// stored upper-cased, and the table stays at two entries.
TEST_F(SampleListTest, TableEntryRewrittenOrAppended) {
  SampleOptions options;
  options.records = 10;
  options.pathBlank = true;
  const LocalFileSystem files(root_);
  EXPECT_EQ(WriteSampleList(files, Zips(), options).tableEntry, 1);
  options.name = "OTHER";
  EXPECT_EQ(WriteSampleList(files, Zips(), options).tableEntry, 2);
  options.name = "sample";
  options.records = 3;  // a smaller list replaces the larger one's files
  EXPECT_EQ(WriteSampleList(files, Zips(), options).tableEntry, 1);
  EXPECT_EQ(Slurp(root_ + "/mfnames.mai").size(), 2 * FileTableEntry::kSize);
  // Exact sizes show that nothing of the earlier ten records is left behind the three new ones.
  EXPECT_EQ(Slurp(root_ + "/SAMPLE.m").size(), 3 * MailRecord::kSize);
  EXPECT_EQ(Slurp(root_ + "/SAMPLE.srt").size(), 3 * 4u);
  EXPECT_FALSE(fs::exists(root_ + "/current.mai"));
}

TEST_F(SampleListTest, RefusesUnusablePathsAndNames) {
  // The last folder name alone has 32 characters, so the path exceeds the table's 30 wherever the
  // temporary folder lies.
  const std::string deep = root_ + "/a-folder-name-long-enough-for-it";
  fs::create_directories(deep);
  SampleOptions options;
  options.records = 5;
  try {
    WriteSampleList(LocalFileSystem(deep), Zips(), options);
    ADD_FAILURE() << "a folder longer than the table's path was registered";
  } catch (const std::invalid_argument& e) {
    // The refusal names the way out.
    EXPECT_NE(std::string(e.what()).find("--path-blank"), std::string::npos) << e.what();
  }
  options.pathBlank = true;
  // The same folder is accepted once the path is blank, so the refusal above concerned the stored
  // path and not the folder itself.
  EXPECT_NO_THROW(WriteSampleList(LocalFileSystem(deep), Zips(), options));
  EXPECT_THROW(WriteSampleList(LocalFileSystem(deep), {}, options), std::invalid_argument);
  for (const char* name : {"../x", "a/b", "my list", "x.y", ""}) {
    options.name = name;
    EXPECT_THROW(WriteSampleList(LocalFileSystem(deep), Zips(), options), std::invalid_argument)
        << name;
  }
}

}  // namespace
}  // namespace brightpost::sample
