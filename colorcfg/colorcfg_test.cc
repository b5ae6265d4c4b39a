#include "colorcfg/colorcfg.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/testing/frame_log.h"
#include "common/testing/headless_platform.h"
#include "common/testing/holding_process.h"

namespace brightpost::colorcfg {
namespace {

using test_support::CellsText;
using test_support::HeadlessPlatform;

std::string Int16(int value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// The record a save on a file without a record writes, by hand: no printer codes, the form
// feed in the first form-feed slot, then blanks from offset 188 to the end.
std::string FirstRunRecord(int foreground, int background, int border, int seconds) {
  return std::string(80, '\0') + Int16(foreground) + Int16(background) + Int16(border) +
         Int16(seconds) + std::string(80, '\0') + Int16(12) + std::string(18, '\0') +
         std::string(160, ' ');
}

// A record whose every byte differs from its neighbours, with the given screen fields.
std::string PatternRecord(int foreground, int background, int border, int seconds) {
  std::string bytes(348, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 1) & 0xFF);
  bytes.replace(80, 8, Int16(foreground) + Int16(background) + Int16(border) + Int16(seconds));
  return bytes;
}

// Runs colorcfg; `session` (when given) points at the running session while keys are read.
int RunColorcfg(HeadlessPlatform& p, Session** session = nullptr) {
  return p.Run(kColorcfgProfile, [session](Session& s) {
    if (session) *session = &s;
    Run(s);
  });
}

TEST(Colorcfg, FirstSaveWritesTheDefaultsWhateverTheFileLacked) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
  } cases[] = {
      {"no setup.mai", std::nullopt},
      {"setup.mai empty", std::string()},
      {"setup.mai shorter than one record", std::string(100, 'x')},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    if (c.before) p.dir.Write("setup.mai", *c.before);
    p.console.Type("S").Press(kEnter);
    EXPECT_EQ(RunColorcfg(p), 0) << c.name;
    EXPECT_EQ(p.handedOverTo(), "utility") << c.name;
    EXPECT_EQ(p.dir.Read("setup.mai"), FirstRunRecord(7, 0, 0, 3)) << c.name;
    EXPECT_EQ(p.console.bells(), 1) << c.name;  // the beep at the start
  }
}

TEST(Colorcfg, SaveKeepsThePrinterAndFormFeedCodesAndBlanksTheRest) {
  HeadlessPlatform p;
  p.dir.Write("setup.mai", PatternRecord(14, 1, 3, 7));
  // F: 14 -> 15 on 1; B: 1 -> 2; D: 3 -> 4; the seconds field shows 7, typed over with 5.
  p.console.Type("FBDS5").Press(kEnter);
  EXPECT_EQ(RunColorcfg(p), 0);
  std::string expected = PatternRecord(15, 2, 4, 5);
  expected.replace(188, 160, std::string(160, ' '));
  EXPECT_EQ(p.dir.Read("setup.mai"), expected);
  EXPECT_EQ(p.handedOverTo(), "utility");
}

TEST(Colorcfg, EscInTheSecondsFieldWritesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"no setup.mai: created empty and left so", std::nullopt, ""},
      {"a stored record stays byte for byte", PatternRecord(2, 4, 6, 9), PatternRecord(2, 4, 6, 9)},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    if (c.before) p.dir.Write("setup.mai", *c.before);
    p.console.Type("FDMBS7").Press(kEsc);
    EXPECT_EQ(RunColorcfg(p), 0) << c.name;
    EXPECT_EQ(p.handedOverTo(), "utility") << c.name;
    EXPECT_EQ(p.dir.Read("setup.mai"), c.after) << c.name;
  }
}

// A disk that fills up during the save: the error report, no hand-over, no partial record.
TEST(Colorcfg, AFailedSaveLeavesNoPartialRecord) {
  HeadlessPlatform p;
  FaultPlan full;
  full.pathContains = "setup.mai";
  full.writeLimit = 100;
  p.files.SetFaultPlan(&full);
  p.console.Type("FS").Press(kEnter);
  EXPECT_EQ(RunColorcfg(p), 1);
  EXPECT_TRUE(p.launcher.started.empty());
  EXPECT_EQ(p.dir.Read("setup.mai"), "");
}

TEST(Colorcfg, MenuAndSecondsScreenLayout) {
  HeadlessPlatform p;
  Session* s = nullptr;
  std::vector<std::string> menu, seconds;
  int cursorRow = 0, cursorCol = 0;
  p.console
      .Then([&] {
        menu = p.frame();
        cursorRow = s->ui().screen().cursorRow();
        cursorCol = s->ui().screen().cursorCol();
      })
      .Type("S")
      .Then([&] { seconds = p.frame(); })
      .Press(kEsc);
  RunColorcfg(p, &s);
  ASSERT_EQ(menu.size(), 25u);
  const std::string bar38 = [] {
    std::string bar;
    for (int i = 0; i < 38; ++i) bar += "═";
    return bar;
  }();
  EXPECT_EQ(CellsText(menu, 1, 18, 42), " ╔" + bar38 + "╗ ");
  EXPECT_EQ(CellsText(menu, 15, 19, 40), "╚" + bar38 + "╝");
  EXPECT_EQ(CellsText(menu, 3, 19, 23), "║   Color Setup Screen.");
  const char* lines[] = {"M) Monochrome Mode.", "F) Change Foreground Color.",
                         "B) Change Background Color.", "D) Change Border Color.",
                         "S) Save Colors."};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CellsText(menu, 5 + i, 23, static_cast<int>(std::string(lines[i]).size()) + 1),
              std::string(lines[i]) + " ")
        << lines[i];
  }
  EXPECT_EQ(CellsText(menu, 8, 46, 13), "  ███       ║");  // the border swatch
  EXPECT_EQ(CellsText(menu, 12, 23, 16), "Enter Option... ");
  EXPECT_EQ(cursorRow, 12);
  EXPECT_EQ(cursorCol, 38);

  ASSERT_EQ(seconds.size(), 25u);
  EXPECT_EQ(CellsText(seconds, 3, 3, 3), "╔══");
  EXPECT_EQ(CellsText(seconds, 8, 75, 3), "══╝");
  EXPECT_EQ(CellsText(seconds, 5, 10, 57),
            "Enter the number of seconds you would like error messages");
  EXPECT_EQ(CellsText(seconds, 6, 10, 46), "to be displayed on the screen (1-10 secs)► 3▬ ");
}

// Each colour key shows its colours at once: the redrawn box and texts, the console's
// colours (the terminal paints the border around the screen) and the border swatch.
TEST(Colorcfg, ColoursChangeOnTheScreenAtOnce) {
  struct Step {
    const char* keys;
    int foreground, background, border;
    int bells;  // so far, including the start beep
  } steps[] = {
      {"F", 9, 0, 0, 1},  // 8 on 0 is skipped
      {"B", 9, 1, 0, 1},  {"D", 9, 1, 1, 1},
      {"d", 9, 1, 2, 1},  {"x", 9, 1, 2, 2},  // refused: the error tone, the menu unchanged
      {"f", 10, 1, 2, 2}, {"M", 7, 0, 0, 2},
  };
  HeadlessPlatform p;
  Session* s = nullptr;
  struct Seen {
    int text, box, swatch, fg, bg, border, bells;
  };
  std::vector<Seen> seen;
  for (const Step& step : steps) {
    p.console.Type(step.keys).Then([&] {
      const ScreenBuffer& screen = s->ui().screen();
      seen.push_back({screen.At(3, 23).attr, screen.At(1, 19).attr, screen.At(8, 48).attr,
                      screen.foreground(), screen.background(), screen.border(),
                      p.console.bells()});
    });
  }
  p.console.Type("S").Press(kEnter);
  EXPECT_EQ(RunColorcfg(p, &s), 0);
  ASSERT_EQ(seen.size(), std::size(steps));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Step& step = steps[i];
    const int attribute = step.background * 16 + step.foreground;
    EXPECT_EQ(seen[i].text, attribute) << "after " << step.keys;
    EXPECT_EQ(seen[i].box, attribute) << "after " << step.keys;
    EXPECT_EQ(seen[i].swatch, step.background * 16 + step.border) << "after " << step.keys;
    EXPECT_EQ(seen[i].fg, step.foreground) << "after " << step.keys;
    EXPECT_EQ(seen[i].bg, step.background) << "after " << step.keys;
    EXPECT_EQ(seen[i].border, step.border) << "after " << step.keys;
    EXPECT_EQ(seen[i].bells, step.bells) << "after " << step.keys;
  }
  EXPECT_EQ(p.dir.Read("setup.mai"), FirstRunRecord(7, 0, 0, 3));
}

TEST(Colorcfg, StartsWithTheStoredColours) {
  struct Case {
    const char* name;
    int foreground, background, border;
    int attribute, consoleFg, consoleBg, consoleBorder;
    std::string saved;  // the screen fields written back by S and Enter
  } cases[] = {
      {"colours 0, 0, 0 mean white on black", 0, 0, 0, 7, 7, 0, 0,
       Int16(7) + Int16(0) + Int16(0) + Int16(6)},
      {"yellow on blue, border cyan", 14, 1, 3, 30, 14, 1, 3,
       Int16(14) + Int16(1) + Int16(3) + Int16(6)},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    p.dir.Write("setup.mai", PatternRecord(c.foreground, c.background, c.border, 6));
    Session* s = nullptr;
    int attribute = -1, fg = -1, bg = -1, border = -1;
    p.console
        .Then([&] {
          attribute = s->ui().screen().At(5, 23).attr;
          fg = s->ui().screen().foreground();
          bg = s->ui().screen().background();
          border = s->ui().screen().border();
        })
        .Type("S")
        .Press(kEnter);
    EXPECT_EQ(RunColorcfg(p, &s), 0) << c.name;
    EXPECT_EQ(attribute, c.attribute) << c.name;
    EXPECT_EQ(fg, c.consoleFg) << c.name;
    EXPECT_EQ(bg, c.consoleBg) << c.name;
    EXPECT_EQ(border, c.consoleBorder) << c.name;
    EXPECT_EQ(p.dir.Read("setup.mai").substr(80, 8), c.saved) << c.name;
  }
}

TEST(Colorcfg, SecondsFieldRefusesOutsideOneToTen) {
  struct Case {
    const char* name;
    std::vector<Key> keys;  // typed into the field showing 3, then the field is left
    bool refused;
    std::string shownAfter;  // the field's cells on the redrawn screen
    int saved;
  } cases[] = {
      {"0", {Key::Char('0')}, true, "0▬", 0},
      {"11", {Key::Char('1'), Key::Char('1')}, true, "11", 0},
      {"25", {Key::Char('2'), Key::Char('5')}, true, "25", 0},
      {"an empty field", {kF1}, true, "0▬", 0},
      {"a blank then 5", {kF1, kRight, Key::Char('5')}, false, "", 5},
      {"0 then 5", {Key::Char('0'), Key::Char('5')}, false, "", 5},
      {"10", {Key::Char('1'), Key::Char('0')}, false, "", 10},
      {"3 kept", {}, false, "", 3},
  };
  for (const Case& c : cases) {
    for (Key leave : {kEnter, kDown, kUp}) {
      const std::string name = std::string(c.name) + " left with " + KeyName(leave);
      HeadlessPlatform p;
      std::string shown;
      p.console.Type("S");
      for (Key key : c.keys) p.console.Press(key);
      p.console.Press(leave)
          .Then([&] { shown = p.Cells(6, 53, 2); })
          .Press(kF1)
          .Type("4")
          .Press(kEnter);
      EXPECT_EQ(RunColorcfg(p), 0) << name;
      const std::string record = p.dir.Read("setup.mai");
      ASSERT_EQ(record.size(), 348u) << name;
      EXPECT_EQ(record.substr(86, 2), Int16(c.refused ? 4 : c.saved)) << name;
      EXPECT_EQ(shown, c.shownAfter) << name;
      EXPECT_EQ(p.console.bells(), c.refused ? 2 : 1) << name;
    }
  }
}

TEST(Colorcfg, MonochromeRefusesColourKeysForTheMessageTimeAndSavesWhiteOnBlack) {
  FakeClock clock(30);
  HeadlessConsole console(clock);
  test_support::FrameLog log(console);  // to see a message gone by the next key
  test_support::TempDir dir;
  LocalFileSystem files(dir.path().string());
  test_support::RecordingLauncher launcher;
  Platform platform{log, clock, files, launcher};
  console.SetMonochrome(true);
  dir.Write("setup.mai", PatternRecord(14, 1, 3, 4));

  Session* s = nullptr;
  std::int64_t before = 0, after = 0;
  int attributeAfterRefusals = -1, attributeAfterM = -1;
  std::size_t framesBefore = 0, framesAfter = 0;
  console
      .Then([&] {
        before = clock.nowMs();
        framesBefore = log.frames.size();
      })
      .Type("F")
      .Then([&] {
        after = clock.nowMs();
        framesAfter = log.frames.size();
      })
      .Type("bD")
      .Then([&] { attributeAfterRefusals = s->ui().screen().At(5, 23).attr; })
      .Type("M")
      .Then([&] { attributeAfterM = s->ui().screen().At(5, 23).attr; })
      .Type("S")
      .Press(kEnter);
  const int status = RunProgram(platform, kColorcfgProfile, [&](Session& session) {
    s = &session;
    colorcfg::Run(session);
  });
  EXPECT_EQ(status, 0);
  // The message was on the screen, and stayed between 3 and 4 seconds (after its tone).
  bool messageShown = false;
  for (std::size_t i = framesBefore; i < framesAfter; ++i) {
    if (CellsText(log.frames[i], 20, 10, 46) == "<<< Monochrome monitors cannot be colored. >>>") {
      messageShown = true;
    }
  }
  EXPECT_TRUE(messageShown);
  EXPECT_GE(after - before, 3000 + 275);
  EXPECT_LE(after - before, 4000 + 2 * 275 + 100);
  EXPECT_EQ(CellsText(console.lastFrame(), 20, 10, 65), std::string(65, ' '));
  // The file's colours stay on the screen until M; nothing was changed by F, B, D.
  EXPECT_EQ(attributeAfterRefusals, 30);
  EXPECT_EQ(attributeAfterM, 7);
  EXPECT_EQ(console.bells(), 1 + 3);  // the start beep, then one tone per refusal
  std::string expected = PatternRecord(7, 0, 0, 4);
  expected.replace(188, 160, std::string(160, ' '));
  EXPECT_EQ(dir.Read("setup.mai"), expected);
}

// setup.mai held by another program when colorcfg starts: the dialogue for SETUP.
TEST(Colorcfg, HeldSetupFileBringsUpTheDialogue) {
  struct Case {
    const char* name;
    const char* answer;
    const char* target;
    bool saved;
  } cases[] = {
      {"T after the holder ends goes on", "T", "utility", true},
      {"M hands over to the main menu", "m", "mainmenu", false},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    p.dir.Write("setup.mai", PatternRecord(2, 0, 0, 5));
    auto holder = std::make_unique<RecordFile>(
        p.files.OpenRecords("setup.mai", SetupRecord::kSize, OpenMode::kLocked));
    std::string dialogue;
    p.console.Then([&] { dialogue = p.Cells(17, 10, 33); })
        .Then([&] { holder.reset(); })
        .Type(c.answer)
        .Type("S")
        .Press(kEnter);
    EXPECT_EQ(RunColorcfg(p), 0) << c.name;
    EXPECT_EQ(dialogue, "The file SETUP is already in use.") << c.name;
    EXPECT_EQ(p.handedOverTo(), c.target) << c.name;
    std::string expected = PatternRecord(2, 0, 0, 5);
    if (c.saved) expected.replace(188, 160, std::string(160, ' '));
    EXPECT_EQ(p.dir.Read("setup.mai"), expected) << c.name;
  }
}

// colorcfg runs in one process and holds setup.mai; another program started meanwhile
// meets the dialogue for SETUP, and T after colorcfg has saved reads the new colours.
TEST(Colorcfg, TwoRealProcessesMeetOnSetup) {
  struct Case {
    const char* name;
    const ProgramProfile* profile;
    bool colorcfg;  // the second program is another colorcfg (it then saves again)
  } cases[] = {
      {"a reader's start-up", &kCombineProfile, false},
      {"a second colorcfg", &kColorcfgProfile, true},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    // The holder: colorcfg itself, waiting at its menu until the parent has seen the
    // dialogue (or has gone), then F (7 -> 9 on black), S and Enter.
    test_support::HoldingProcess holder([&](const std::function<bool()>& hold) {
      int status = 0;
      FakeClock clock;
      HeadlessConsole console(clock);
      LocalFileSystem files(p.dir.path().string());
      test_support::RecordingLauncher launcher;
      Platform platform{console, clock, files, launcher};
      console
          .Then([&] {
            if (!hold()) status = 3;
          })
          .Type("FS")
          .Press(kEnter);
      if (RunProgram(platform, kColorcfgProfile, &colorcfg::Run) != 0) status = 5;
      if (launcher.started != std::vector<std::string>{"utility"}) status = 6;
      return status;
    });
    std::string dialogue;
    StartupContext seen;
    p.console.Then([&] { dialogue = p.Cells(17, 10, 33); })
        .Then([&] { holder.Release(); })
        .Type("T");
    if (c.colorcfg) p.console.Type("S").Press(kEnter);
    const int status = p.Run(*c.profile, [&](Session& s) {
      if (c.colorcfg) {
        colorcfg::Run(s);
      } else {
        s.Start();
        seen = s.context();
        HandOver("done");
      }
    });
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(holder.Release(), 0) << c.name;
    EXPECT_EQ(dialogue, "The file SETUP is already in use.") << c.name;
    EXPECT_EQ(p.dir.Read("setup.mai"), FirstRunRecord(9, 0, 0, 3)) << c.name;
    if (!c.colorcfg) {
      EXPECT_EQ(seen.foreground, 9) << c.name;
      EXPECT_EQ(seen.screenAttribute, 9) << c.name;
      EXPECT_EQ(p.handedOverTo(), "done") << c.name;
    }
  }
}

}  // namespace
}  // namespace brightpost::colorcfg
