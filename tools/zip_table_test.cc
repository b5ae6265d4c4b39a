/*
 * Checks the table reader and the dictionary builder on small inputs made here, then compares the
 * city.mai of the build with the shipped table. That last test works out the expected records
 * itself instead of calling BuildCityDictionary, so a mistake in the builder can't hide in both
 * sides.
 */
#include "tools/zip_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace brightpost::sample {
namespace {

namespace fs = std::filesystem;

// Returns the path of a new file, which the caller has to remove.
std::string WriteTemp(const std::string& contents) {
  std::string pattern = (fs::temp_directory_path() / "bp_zips_XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  EXPECT_GE(fd, 0);
  // The temporary stream is flushed and closed at the end of this statement, so the contents are
  // on disk before the path is returned.
  std::ofstream(pattern, std::ios::binary) << contents;
  ::close(fd);
  return pattern;
}

TEST(ZipTable, ReadsRowsAndRefusesBadLines) {
  // Mixes both line ends, a blank line and a comma inside quotes; three rows must remain.
  const std::string good = WriteTemp(
      "zip,city,state\r\n60601,Chicago,IL\r\n02134,\"Boston, Allston\",MA\n\n99950,Ketchikan,AK\n");
  const auto table = ReadZipTable(good);
  fs::remove(good);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].zip, "02134");
  EXPECT_EQ(table[1].city, "Boston, Allston");
  EXPECT_EQ(table[2].state, "AK");

  const char* const bad[] = {"1234,City,ST", "12345,,ST", "12345,City", "abcde,City,ST",
                             "12345,City,STATE"};
  for (const char* line : bad) {
    // The bad row comes third, after the header and one good row, and has no line end, so the last
    // line must be checked even when unterminated.
    const std::string path = WriteTemp(std::string("zip,city,state\n60601,Chicago,IL\n") + line);
    try {
      ReadZipTable(path);
      ADD_FAILURE() << "accepted: " << line;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
    fs::remove(path);
  }
  EXPECT_THROW(ReadZipTable("/nonexistent/zips.csv"), std::runtime_error);
}

TEST(CityDictionary, SortedUpperCaseSixteenWide) {
  // The rows are out of order, one city has more than 16 letters and 60601 occurs twice; "Chicago"
  // must win because it comes first.
  const std::vector<ZipCity> table = {{"60601", "Chicago", "IL"},
                                      {"01730", "Village Of Nagog Woods", "MA"},
                                      {"60601", "Second Chicago", "IL"},
                                      {"00501", "Holtsville", "NY"}};
  const auto records = BuildCityDictionary(table);
  std::vector<std::string> texts;
  for (const auto& r : records) texts.emplace_back(r.begin(), r.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"00501HOLTSVILLE      ", "01730VILLAGE OF NAGOG",
                                             "60601CHICAGO         "}));
}

// The city.mai made by the build from the shipped table.
TEST(CityDictionary, BuiltFileMatchesTheTable) {
  std::ifstream in(BRIGHTPOST_CITY_MAI, std::ios::binary);
  ASSERT_TRUE(in) << BRIGHTPOST_CITY_MAI;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  ASSERT_EQ(data.size() % 21, 0u);
  const auto table = ReadZipTable(BRIGHTPOST_ZIP_TABLE);
  std::map<std::string, std::string> expected;
  // emplace leaves an existing key alone, so the first row of a ZIP code counts here too.
  for (const auto& row : table) expected.emplace(row.zip, row.city);
  ASSERT_EQ(data.size() / 21, expected.size());
  std::string previous;
  for (std::size_t at = 0; at < data.size(); at += 21) {
    const std::string zip = data.substr(at, 5);
    const std::string city = data.substr(at + 5, 16);
    // Strictly ascending codes can't repeat. With the equal counts above and the lookup by at(),
    // which throws for an unknown code, this shows that each ZIP code of the table is present
    // once.
    ASSERT_LT(previous, zip) << "not in ascending order at record " << at / 21 + 1;
    previous = zip;
    ASSERT_EQ(city.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << city;
    // The name is cut to 16 first and padded last, so "Chicago" becomes seven capitals and nine
    // blanks.
    std::string want = expected.at(zip).substr(0, 16);
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    want.resize(16, ' ');
    ASSERT_EQ(city, want) << zip;
  }
  EXPECT_EQ(data.substr(0, 21), "00501HOLTSVILLE      ");
}

}  // namespace
}  // namespace brightpost::sample
