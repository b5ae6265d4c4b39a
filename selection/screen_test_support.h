#pragma once
// Test support for the selection screens: a session on a headless platform whose
// console keeps every frame presented, and whole-screen snapshots.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/screen/cp437.h"
#include "common/startup/session.h"
#include "common/testing/frame_log.h"
#include "common/testing/headless_platform.h"

namespace brightpost::selection::screen_test {

using test_support::FrameLog;

// Every cell and the cursor of a screen at one moment.
struct Snapshot {
  std::vector<Cell> cells;
  int cursorRow = 0;
  int cursorCol = 0;
  std::vector<std::string> rows;

  explicit Snapshot(const ScreenBuffer& screen)
      : cursorRow(screen.cursorRow()),
        cursorCol(screen.cursorCol()),
        rows(test_support::ScreenRows(screen)) {
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenCols; ++c) cells.push_back(screen.At(r, c));
    }
  }
};

// A formletter session on a headless platform for the list DEMO in the working
// directory, its frames logged. Keys are scripted through keys() before running.
struct ScreenBench {
  test_support::HeadlessPlatform p;
  FrameLog log{p.console};
  Platform platform{log, p.clock, p.files, p.launcher};
  Session session{platform, kFormletterProfile};

  ScreenBench() { session.context().currentName = "DEMO"; }
  HeadlessConsole& keys() { return p.console; }
  Ui& ui() { return session.ui(); }
  ScreenBuffer& screen() { return session.ui().screen(); }
  int bells() const { return p.console.bells(); }
  // The text of `length` cells of the screen as it is now.
  std::string Cells(int row, int col, int length) {
    return test_support::CellsText(test_support::ScreenRows(screen()), row, col, length);
  }
  std::string Screen() { return test_support::JoinRows(test_support::ScreenRows(screen())); }
  // Takes a snapshot when the script reaches this point.
  HeadlessConsole& SnapshotInto(std::vector<Snapshot>& out) {
    return keys().Then([this, &out] { out.emplace_back(screen()); });
  }
};

inline std::string Fill(int n) {  // n filler cells, as UTF-8
  std::string text;
  for (int i = 0; i < n; ++i) text += "\u25AC";
  return text;
}

}  // namespace brightpost::selection::screen_test
