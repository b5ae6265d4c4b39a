#pragma once
// Test support: a whole program run in-process on a temporary directory, with
// scripted keys, a fake clock and a launcher that records the hand-over.

#include <filesystem>
#include <string>
#include <vector>

#include "common/console/headless_console.h"
#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/startup/run_program.h"

namespace brightpost::test_support {

// A fresh directory under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }
  // Whole-file helpers for fixtures and assertions.
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// The UTF-8 text of `length` cells of a frame row from column `col` (1-based cells).
std::string CellsText(const std::vector<std::string>& rows, int row, int col, int length);

// Records the programs started instead of starting them.
class RecordingLauncher : public Launcher {
 public:
  int Start(const std::string& program, const std::string& self) override;
  std::vector<std::string> started;
  std::string startedBy;
};

// Everything a program needs, headless, rooted at a temporary directory.
class HeadlessPlatform {
 public:
  explicit HeadlessPlatform(int startSeconds = 0);
  FakeClock clock;
  HeadlessConsole console;
  TempDir dir;
  LocalFileSystem disk;
  FaultInjectingFileSystem files;  // forwards to disk; SetFaultPlan makes it fail on purpose
  RecordingLauncher launcher;
  Platform platform;

  // Runs a program body as the real runner does; returns its exit status.
  int Run(const ProgramProfile& profile, const ProgramBody& body,
          const FailureHook& onFailure = nullptr);
  // The hand-over target of the last run ("" when none).
  std::string handedOverTo() const {
    return launcher.started.empty() ? "" : launcher.started.back();
  }
  // The 25 rows the user last saw, as UTF-8, and one row trimmed at its end.
  const std::vector<std::string>& frame() const { return console.lastFrame(); }
  std::string Row(int row) const;
  // Cells of the last frame: `length` cells of `row` from column `col`, as UTF-8.
  std::string Cells(int row, int col, int length) const {
    return CellsText(frame(), row, col, length);
  }
};

// 25 rows of a screen buffer as UTF-8, for assertions and failure messages.
std::vector<std::string> ScreenRows(const ScreenBuffer& screen);
std::string JoinRows(const std::vector<std::string>& rows);

}  // namespace brightpost::test_support
