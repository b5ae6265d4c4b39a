// The brightpost command run in-process on a temporary workspace: a table of command
// lines with the exit status and the text each must give.

#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/files/file_system.h"
#include "tools/sample_list.h"

namespace brightpost::cli {
namespace {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("bp_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"brightpost", "-C", dir_.string()});
    std::ostringstream out;
    std::ostringstream err;
    const int status = Main(args, out, err, false);
    return {status, out.str(), err.str()};
  }
  void Sample(const std::string& name, int records, bool current) {
    sample::SampleOptions options;
    options.name = name;
    options.records = records;
    options.makeCurrent = current;
    options.pathBlank = true;
    const std::vector<sample::ZipCity> zips = {
        {"10001", "NEW YORK", "NY"}, {"60601", "CHICAGO", "IL"}, {"94105", "SAN FRANCISCO", "CA"}};
    sample::WriteSampleList(FileSystem(dir_.string()), zips, options);
  }

  fs::path dir_;
};

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // a piece stdout must hold ("" = anything)
  std::string err;  // a piece stderr must hold ("" = stderr empty)
};

TEST_F(CliTest, CommandLines) {
  Sample("SMITH", 40, true);
  Sample("JONES", 25, false);
  const std::vector<Case> cases = {
      {{"--version"}, 0, "brightpost 0.", ""},
      {{"help"}, 0, "sample", ""},
      {{"help", "use"}, 0, "NAME", ""},
      {{"use", "--help"}, 0, "current.mai", ""},
      {{"help", "nosuch"}, 2, "", "brightpost: no command named nosuch"},
      {{}, 2, "", "Exit status"},
      {{"frobnicate"}, 2, "", "brightpost: "},
      {{"use"}, 2, "", "brightpost: "},
      {{"--wait", "-1", "lists"}, 2, "", "brightpost: "},
      {{"lists"}, 0, "* SMITH", ""},
      {{"lists"}, 0, "  JONES", ""},
      {{"lists", "--json"}, 0, "\"name\": \"JONES\"", ""},
      {{"use", "nobody"},
       4,
       "",
       "brightpost: mfnames.mai: no list named NOBODY (registered: SMITH, JONES)"},
      {{"use", "jones"}, 0, "JONES is the current list", ""},
      {{"lists"}, 0, "* JONES", ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.out.empty()) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace brightpost::cli
