/*
 * Runs the PATH search over real files: each case gives a name, a search path and the result
 * expected. Two folders, a and b, hold some of the same names with different modes or kinds, so
 * the result shows which candidate was passed over and which was taken. A second test goes through
 * this process's own PATH and builds no files.
 */
#include "common/console/program_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brightpost {
namespace {

// A folder of its own for the test, removed after it.
struct Folder {
  Folder() {
    // The process id keeps test processes running at once out of each other's folder. Two Folder
    // objects alive in one process would share it, and the first to go would delete it for both.
    root = std::filesystem::temp_directory_path() / ("bp_path_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
  }
  ~Folder() { std::filesystem::remove_all(root); }
  std::string File(const std::string& name) const { return (root / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(root / name) << text;
  }
  const std::filesystem::path& path() const { return root; }
  std::filesystem::path root;
};

TEST(FindProgram, FollowsTheSearchThatExecvpMakes) {
  Folder dir;
  const std::string a = dir.File("a");
  const std::string b = dir.File("b");
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  dir.Write("a/plain", "not executable");
  ::chmod(dir.File("a/plain").c_str(), 0644);
  dir.Write("b/plain", "#!/bin/sh\n");
  ::chmod(dir.File("b/plain").c_str(), 0755);
  std::filesystem::create_directories(dir.File("a/folder"));  // a folder named like a program
  dir.Write("b/folder", "#!/bin/sh\n");
  ::chmod(dir.File("b/folder").c_str(), 0755);
  dir.Write("a/both", "#!/bin/sh\n");
  dir.Write("b/both", "#!/bin/sh\n");
  ::chmod(dir.File("a/both").c_str(), 0755);
  ::chmod(dir.File("b/both").c_str(), 0755);
  // Found under the link's own name, not its target's: the target's mode, 0755, makes it count.
  std::filesystem::create_symlink(dir.File("b/plain"), dir.File("a/link"));
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("a/dangling"));

  struct Case {
    const char* name;
    std::string program;
    std::string path;
    std::optional<std::string> found;
  };
  // The path "::" + b + ":" splits into two empty folders, b and another empty one, so b/both is
  // the result only while the working directory has no executable named both. In the last case
  // b/plain does exist under the folder searched, so nullopt shows that the path was not used.
  const std::vector<Case> cases = {
      {"first executable along the path", "both", a + ":" + b, a + "/both"},
      {"order of the folders decides", "both", b + ":" + a, b + "/both"},
      {"a file that may not be run is passed over", "plain", a + ":" + b, b + "/plain"},
      {"a folder is passed over", "folder", a + ":" + b, b + "/folder"},
      {"a link to a program counts", "link", a, a + "/link"},
      {"a dangling link does not", "dangling", a, std::nullopt},
      {"not on the path", "both", "/nonexistent:" + dir.File("c"), std::nullopt},
      {"empty path", "both", "", std::nullopt},
      {"empty name", "", a, std::nullopt},
      {"empty folders (the working directory) do not end the search", "both", "::" + b + ":",
       b + "/both"},
      {"a name with a slash is taken as it stands", b + "/plain", "/nonexistent", b + "/plain"},
      {"a relative name with a slash is not searched for", "b/plain", dir.path().string(),
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindProgram(c.program, c.path), c.found) << c.name;
  }
}

TEST(ProgramInstalled, UsesThisProcesssPath) {
  // sh is on every PATH the tests run with; the suite's menus are not meant to be.
  EXPECT_TRUE(ProgramInstalled("sh"));
  EXPECT_FALSE(ProgramInstalled("brightpost-no-such-program"));
}

}  // namespace
}  // namespace brightpost
