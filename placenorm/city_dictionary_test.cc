#include "placenorm/city_dictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "common/files/local_file_system.h"
#include "common/testing/headless_platform.h"

namespace brightpost::placenorm {
namespace {

// One 21-byte entry: the ZIP code and the name, each cut or padded to its width.
std::string Entry(std::string_view zip, std::string_view city) {
  std::string entry(kCityEntrySize, ' ');
  entry.replace(0, std::min(zip.size(), kZipCodeWidth), zip.substr(0, kZipCodeWidth));
  entry.replace(kZipCodeWidth, std::min(city.size(), kCityNameWidth),
                city.substr(0, kCityNameWidth));
  return entry;
}

CityDictionary Dictionary(const std::string& bytes) {
  return CityDictionary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(CityDictionary, EmptyAndOneEntry) {
  const CityDictionary empty = Dictionary("");
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.LookupCity("60601"), "");

  const CityDictionary one = Dictionary(Entry("60601", "CHICAGO"));
  EXPECT_EQ(one.size(), 1);
  EXPECT_EQ(one.LookupCity("60601"), "CHICAGO") << "trailing blanks removed";
  EXPECT_EQ(one.LookupCity("00000"), "") << "key before the entry";
  EXPECT_EQ(one.LookupCity("99999"), "") << "key after the entry";
  EXPECT_EQ(one.LookupCity("6060"), "") << "a short key is padded with a blank";
  EXPECT_EQ(one.LookupCity("606011234"), "CHICAGO") << "a long key is cut to 5";
}

TEST(CityDictionary, BlankNameAndPartialTail) {
  const CityDictionary d = Dictionary(Entry("10001", "NEW YORK") + Entry("20001", "") +
                                      Entry("30301", "ATLANTA") + "30302ATL");
  EXPECT_EQ(d.size(), 3) << "a partial last entry is not an entry";
  EXPECT_EQ(d.LookupCity("20001"), "") << "an entry of blanks gives the empty text";
  EXPECT_EQ(d.LookupCity("30301"), "ATLANTA");
  EXPECT_EQ(d.LookupCity("30302"), "");
}

TEST(CityDictionary, UnsortedFileAnswersAsTheBinarySearch) {
  // Records 1..3 hold 30000, 10000, 20000. The search for 30000 looks at record 2
  // (10000: go right), then record 3 (20000: go right) and ends without looking at
  // record 1, so 30000 is not found although it is in the file.
  const CityDictionary d =
      Dictionary(Entry("30000", "THIRD") + Entry("10000", "FIRST") + Entry("20000", "SECOND"));
  EXPECT_EQ(d.LookupCity("10000"), "FIRST");
  EXPECT_EQ(d.LookupCity("20000"), "SECOND");
  EXPECT_EQ(d.LookupCity("30000"), "");
  // The same for keys that are not five digits.
  const CityDictionary letters =
      Dictionary(Entry("C0000", "THIRD") + Entry("A0000", "FIRST") + Entry("B0000", "SECOND"));
  EXPECT_EQ(letters.LookupCity("A0000"), "FIRST");
  EXPECT_EQ(letters.LookupCity("B0000"), "SECOND");
  EXPECT_EQ(letters.LookupCity("C0000"), "");
  // The first of two equal keys the search meets wins: record 2 of 3 is looked at first.
  const CityDictionary twice =
      Dictionary(Entry("50000", "ONE") + Entry("50000", "TWO") + Entry("50000", "THREE"));
  EXPECT_EQ(twice.LookupCity("50000"), "TWO");
}

TEST(CityDictionary, KeysCompareAsUnsignedBytes) {
  // 0xE9 sorts after '1' in byte order; a signed comparison would send the search left.
  const CityDictionary d = Dictionary(Entry("12345", "LOW") + Entry("\xE9"
                                                                    "0000",
                                                                    "HIGH"));
  EXPECT_EQ(d.LookupCity("\xE9"
                         "0000"),
            "HIGH");
  EXPECT_EQ(d.LookupCity("12345"), "LOW");
}

TEST(CityDictionary, SortedDictionaryFindsEveryEntryAndNothingElse) {
  std::mt19937 random(7);
  std::map<std::string, std::string> table;
  while (table.size() < 2000) {
    const std::string zip = std::to_string(10000 + random() % 90000);
    table[zip] = "CITY" + zip;
  }
  std::string bytes;
  for (const auto& [zip, city] : table) bytes += Entry(zip, city);
  const CityDictionary d = Dictionary(bytes);
  for (int zip = 10000; zip < 100000; zip += 7) {
    const std::string key = std::to_string(zip);
    const auto it = table.find(key);
    ASSERT_EQ(d.LookupCity(key), it == table.end() ? "" : it->second) << "key " << key;
  }
  for (const auto& [zip, city] : table) ASSERT_EQ(d.LookupCity(zip), city) << "key " << zip;
}

TEST(CityDictionary, LoadsTheRecordsOfTheFile) {
  test_support::TempDir dir;
  dir.Write("city.mai", Entry("00501", "HOLTSVILLE") + Entry("60601", "CHICAGO") + "605");
  LocalFileSystem files(dir.path().string());
  const RecordFile file = files.OpenRecords("CITY.MAI", kCityEntrySize, OpenMode::kShared);
  const CityDictionary d = CityDictionary::Load(file);
  EXPECT_EQ(d.size(), 2);
  EXPECT_EQ(d.LookupCity("00501"), "HOLTSVILLE");
  EXPECT_EQ(d.LookupCity("60601"), "CHICAGO");
}

}  // namespace
}  // namespace brightpost::placenorm
