/*
 * Runs RememberSortKeys and LastSortKeys on a real file in a temporary folder, which the fixture
 * empties before each test and removes after it. One test reads the raw bytes to pin the entry
 * layout. The other starts from a hand-written file with an unusable entry and a cut-off one.
 */
#include "common/lists/sort_keys_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/files/local_file_system.h"

namespace brightpost::lists {
namespace {

namespace fs = std::filesystem;

class SortKeysFileTest : public ::testing::Test {
 protected:
  SortKeysFileTest() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~SortKeysFileTest() override { fs::remove_all(dir_); }
  std::string Raw() const {
    std::ifstream in(dir_ / kSortKeysFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Declared before files_, which is built from it. The process id keeps test programs running at
  // once apart.
  const fs::path dir_ = fs::temp_directory_path() / ("bp_sortkeys_" + std::to_string(::getpid()));
  LocalFileSystem files_{dir_.string()};
};

TEST_F(SortKeysFileTest, EachListKeepsItsLastKeysInPlace) {
  const Opener open = DirectOpener(files_);
  EXPECT_FALSE(LastSortKeys(open, "SMITH").has_value());  // no file yet
  RememberSortKeys(open, "smith", ParseSortKeys("zip,-last"));
  RememberSortKeys(open, "JONES", ParseSortKeys("city"));
  RememberSortKeys(open, "Smith", ParseSortKeys("-company,record"));
  // Two entries of 80 bytes: SMITH's written over in place, names upper case.
  const std::string raw = Raw();
  ASSERT_EQ(raw.size(), 2 * kSortKeysRecordSize);
  EXPECT_EQ(raw.substr(0, 8 + 15), "SMITH   -company,record");
  EXPECT_EQ(raw.substr(80, 12), "JONES   city");
  // Only blanks lie between the end of SMITH's text at byte 23 and JONES's entry at byte 80.
  EXPECT_EQ(raw.find_first_not_of(' ', 8 + 15), 80u);
  EXPECT_EQ(LastSortKeys(open, "SMITH"), ParseSortKeys("-company,record"));
  EXPECT_EQ(LastSortKeys(open, "jones"), ParseSortKeys("city"));
  EXPECT_FALSE(LastSortKeys(open, "BROWN").has_value());
}

TEST_F(SortKeysFileTest, KeptTextThatIsNotKeysIsNoKeysAndAPartialTailIsIgnored) {
  {
    std::ofstream out(dir_ / kSortKeysFile, std::ios::binary);
    // The first entry is 18 characters padded to 80; "zip" is a key but "colour" is not, so the
    // whole text is refused.
    out << "SMITH   zip,colour" << std::string(80 - 18, ' ') << "JONES   ci";
  }
  const Opener open = DirectOpener(files_);
  EXPECT_FALSE(LastSortKeys(open, "SMITH").has_value());
  EXPECT_FALSE(LastSortKeys(open, "JONES").has_value());
  RememberSortKeys(open, "JONES", ParseSortKeys("state"));  // appended after the whole one
  // Found as the second whole entry, where the 10-byte tail was.
  EXPECT_EQ(LastSortKeys(open, "JONES"), ParseSortKeys("state"));
}

}  // namespace
}  // namespace brightpost::lists
