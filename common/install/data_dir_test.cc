#include "common/install/data_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

namespace brightpost {
namespace {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bp-datadir.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  fs::path root_;
};

// An install under any prefix (cmake --install --prefix, the package's /usr) and the
// build tree both find their own data beside the program.
TEST_F(DataDirTest, FoundBesideTheProgramWhereverItIsInstalled) {
  const fs::path installed = root_ / "home/u/.local";
  Touch(installed / "share/brightpost/city.mai");
  EXPECT_EQ(FindDataFile("city.mai", installed / "bin/mainmenu"),
            installed / "share/brightpost/city.mai");

  const fs::path build = root_ / "build";
  Touch(build / "share/city.mai");
  EXPECT_EQ(FindDataFile("city.mai", build / "bin/brightpost"), build / "share/city.mai");

  // A program whose prefix has no data finds none there (and the configured folder of
  // this build is not installed in the test).
  EXPECT_EQ(DataDirs(root_ / "bare/bin/x").front(), root_ / "bare/share/brightpost");
  EXPECT_TRUE(FindDataFile("no-such-file.mai", root_ / "bare/bin/x").empty());
}

TEST_F(DataDirTest, TheInstalledPlaceComesBeforeTheBuildTreeLayout) {
  const fs::path prefix = root_ / "usr";
  Touch(prefix / "share/brightpost/city.mai");
  Touch(prefix / "share/city.mai");
  EXPECT_EQ(FindDataFile("city.mai", prefix / "bin/x"), prefix / "share/brightpost/city.mai");
  // A folder of that name is not the file.
  fs::create_directories(root_ / "other/share/brightpost/city.mai");
  Touch(root_ / "other/share/city.mai");
  EXPECT_EQ(FindDataFile("city.mai", root_ / "other/bin/x"), root_ / "other/share/city.mai");
}

}  // namespace
}  // namespace brightpost
