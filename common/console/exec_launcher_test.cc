#include "common/console/exec_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace brightpost {
namespace {

struct Outcome {
  int status = -1;  // exit status of the child
  std::string stderrText;
};

// Runs ExecLauncher::Start in a child with PATH set to `path`: the child either
// becomes the program or returns and exits with 100 + the returned status.
Outcome StartInChild(const std::string& program, const std::string& path) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    setenv("PATH", path.c_str(), 1);
    ExecLauncher launcher;
    int status = launcher.Start(program, "formletter");
    _exit(100 + status);
  }
  close(pipeFds[1]);
  Outcome outcome;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) outcome.stderrText.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class ExecLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("bp_launcher_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    WriteScript("mainmenu", "#!/bin/sh\nexit 7\n", 0755);
    WriteScript("utility", "#!/bin/sh\nexit 7\n", 0644);  // not executable
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void WriteScript(const std::string& name, const std::string& text, int mode) {
    std::ofstream(dir_ / name) << text;
    chmod((dir_ / name).c_str(), mode);
  }

  std::filesystem::path dir_;
};

TEST_F(ExecLauncherTest, StartsTheProgramFoundOnThePath) {
  Outcome outcome = StartInChild("mainmenu", dir_.string());
  EXPECT_EQ(outcome.status, 7);  // the stub ran in place of the child
  EXPECT_EQ(outcome.stderrText, "");
}

TEST_F(ExecLauncherTest, MissingProgramPrintsOneLineAndReturnsZero) {
  Outcome outcome = StartInChild("labels", dir_.string());
  EXPECT_EQ(outcome.status, 100);
  EXPECT_EQ(outcome.stderrText, "formletter: cannot start labels: not found\n");
}

TEST_F(ExecLauncherTest, NeverGoesThroughAShell) {
  std::filesystem::path marker = dir_ / "marker";
  Outcome outcome =
      StartInChild("mainmenu; touch " + marker.string(), dir_.string() + ":/bin:/usr/bin");
  EXPECT_EQ(outcome.status, 100);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_NE(outcome.stderrText.find("not found"), std::string::npos) << outcome.stderrText;
}

TEST_F(ExecLauncherTest, AProgramThatCannotRunIsNotStarted) {
  // A file that may not be run is passed over in the search, as the menus' check does.
  Outcome outcome = StartInChild("utility", dir_.string());
  EXPECT_EQ(outcome.status, 100);
  EXPECT_EQ(outcome.stderrText, "formletter: cannot start utility: not found\n");
  // A file without "#!" is never handed to a shell to run.
  const std::filesystem::path marker = dir_ / "ran";
  WriteScript("combine", "touch " + marker.string() + "\n", 0755);
  outcome = StartInChild("combine", dir_.string() + ":/bin:/usr/bin");
  EXPECT_EQ(outcome.status, 100);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(outcome.stderrText, "formletter: cannot start combine: Exec format error\n");
}

}  // namespace
}  // namespace brightpost
