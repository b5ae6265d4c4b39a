/*
 * Exercises the table of lists and the current name on real files in a temporary workspace,
 * through the opener that does not wait for locks.
 */
#include "common/lists/list_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files/local_file_system.h"

namespace brightpost::lists {
namespace {

namespace fs = std::filesystem;

class ListTableTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time apart. Removing the folder first
  // clears what an aborted run with the same id left.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bp_lists_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void AddEntry(const std::string& name, const std::string& path) {
    FileTableEntry entry;
    entry.name = name;
    entry.path = path;
    RecordFile table = files_.OpenRecords(kTableFile, FileTableEntry::kSize, OpenMode::kLocked);
    // Record numbers start at 1, so the count plus one appends.
    table.Write(table.RecordCount() + 1, entry.Encode());
  }
  fs::path dir_;
  // Built before SetUp runs, while dir_ is still empty, so the path is spelled out again and must
  // match the one there.
  LocalFileSystem files_{
      (fs::temp_directory_path() / ("bp_lists_" + std::to_string(::getpid()))).string()};
};

TEST_F(ListTableTest, NamesAreFoundIgnoringCaseAndTheFirstEntryWins) {
  AddEntry("SMITH", "");
  AddEntry("JONES", "C:\\LISTS\\");
  AddEntry("SMITH", "OTHER/");
  const auto table = ReadTable(DirectOpener(files_));
  ASSERT_EQ(table.size(), 3u);
  const auto smith = FindList(table, "smith");
  ASSERT_TRUE(smith);
  // SMITH is also record 3; getting 1 proves that the first match wins.
  EXPECT_EQ(smith->tableRecord, 1);
  EXPECT_EQ(smith->FileName(".m"), "SMITH.m");
  // A path written on DOS names a folder of the workspace, as in the programs.
  EXPECT_EQ(FindList(table, "Jones")->FileName(".srt"), "C/LISTS/JONES.srt");
  // Names longer than 8 are cut, as the programs cut them.
  AddEntry("LONGNAME", "");
  // "longnamexyz" cut to 8 characters and upper-cased is LONGNAME. The table is read afresh
  // because the earlier copy predates this entry, which is also why JoinNames below lists three
  // names.
  EXPECT_TRUE(FindList(ReadTable(DirectOpener(files_)), "longnamexyz"));
  EXPECT_FALSE(FindList(table, "nobody"));
  EXPECT_EQ(JoinNames(table), "SMITH, JONES, SMITH");
}

TEST_F(ListTableTest, CurrentNameIsWrittenAsTheSuiteKeepsIt) {
  EXPECT_EQ(ReadCurrentName(DirectOpener(files_)), "");  // missing: created empty, no list
  WriteCurrentName(DirectOpener(files_), "jones");
  std::ifstream in(dir_ / kCurrentFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes are read past the record layer to check the padding to 8.
  EXPECT_EQ(bytes, "JONES   ");
  EXPECT_EQ(ReadCurrentName(DirectOpener(files_)), "JONES");
  // Held by another open: refused, and the file keeps its name.
  RecordFile held = files_.OpenRecords(kCurrentFile, kCurrentNameSize, OpenMode::kShared);
  // `held` must stay in scope: its shared open is what makes the locked open fail.
  EXPECT_THROW(WriteCurrentName(DirectOpener(files_), "SMITH"), FileInUseError);
}

}  // namespace
}  // namespace brightpost::lists
