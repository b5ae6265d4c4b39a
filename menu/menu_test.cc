/*
 * Runs both menus on a headless console and checks what they draw, which program they start and
 * how often the bell sounds. Keys are queued before a run, because the run reads them without
 * stopping for the test. FirstMenuScreen gives a still picture of the untouched menu, while
 * RunMenuOn plays a whole visit up to a hand-over or quit. Cases build a fresh HeadlessPlatform,
 * so files, clock and launcher carry nothing from one to the next.
 */
#include "menu/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/testing/frame_log.h"
#include "common/testing/headless_platform.h"

namespace brightpost::menu {
namespace {

using test_support::HeadlessPlatform;
using test_support::JoinRows;
using test_support::ScreenRows;

// Gives the bytes of a setup.mai by way of SetupRecord::Encode, so the tests depend on the
// record's own layout and not on a copy of it.
std::string SetupWith(int fg, int bg, int border, int seconds) {
  SetupRecord setup;
  setup.foreground = static_cast<std::int16_t>(fg);
  setup.background = static_cast<std::int16_t>(bg);
  setup.border = static_cast<std::int16_t>(border);
  setup.messageSeconds = static_cast<std::int16_t>(seconds);
  const auto bytes = setup.Encode();
  return std::string(bytes.begin(), bytes.end());
}

// Holds references, so the profile and the screen must outlive it; both are static objects. The
// name serves the failure messages.
struct Menu {
  const char* name;
  const ProgramProfile& profile;
  const MenuScreen& screen;
};

const Menu& MainMenu() {
  static const Menu kMenu{"mainmenu", kMainMenuProfile, MainMenuScreen()};
  return kMenu;
}
const Menu& UtilityMenu() {
  static const Menu kMenu{"utility", kUtilityProfile, UtilityMenuScreen()};
  return kMenu;
}
const std::vector<Menu>& BothMenus() {
  static const std::vector<Menu> kMenus = {MainMenu(), UtilityMenu()};
  return kMenus;
}

bool AllInstalled(const std::string&) { return true; }

// Columns col..col+len-1 (1-based) of a UTF-8 screen row, one code point per column.
std::string Columns(const std::string& row, int col, int len) {
  std::string out;
  int column = 0;
  for (unsigned char byte : row) {
    // Bytes of the form 10xxxxxx continue a character, so only the others advance the column: the
    // three bytes of "╔" count as one.
    if ((byte & 0xC0) != 0x80) ++column;
    // Stops at the first byte of the character after the range, by which time the last wanted
    // character has been copied with all its bytes.
    if (column >= col + len) break;
    if (column >= col) out += static_cast<char>(byte);
  }
  return out;
}

int RunMenuOn(HeadlessPlatform& p, const Menu& menu, const ProgramFinder& installed) {
  return p.Run(menu.profile, [&](Session& session) { RunMenu(session, menu.screen, installed); });
}

// The screen as it stood when the menu first waited for a key.
ScreenBuffer FirstMenuScreen(HeadlessPlatform& p, const Menu& menu) {
  ScreenBuffer shown;
  // Queued before the run, so the interrupt arrives at the menu's first wait for a key, when the
  // screen is fully drawn.
  p.console.PressCtrlC();
  const int status = p.Run(menu.profile, [&](Session& session) {
    try {
      RunMenu(session, menu.screen, &AllInstalled);
    } catch (const InterruptSignal&) {
      // The screen is copied here because the session is within reach only inside the callback.
      // Rethrowing lets the run end as an interrupted program does, with status 130 (128 plus
      // signal 2).
      shown = session.ui().screen();
      throw;
    }
  });
  EXPECT_EQ(status, 130);
  return shown;
}

// Letters are tried in both cases. C, S and Q of the main menu are left out because they start no
// program.
TEST(Menu, EveryChoiceHandsOverToItsProgram) {
  struct Case {
    const Menu& menu;
    char key;
    const char* target;
  };
  const Menu& main = MainMenu();
  const Menu& utility = UtilityMenu();
  const std::vector<Case> cases = {
      {main, 'F', "formletter"},  {main, 'f', "formletter"},   {main, 'L', "labels"},
      {main, 'l', "labels"},      {main, 'U', "utility"},      {main, 'u', "utility"},
      {utility, 'D', "diskout"},  {utility, 'I', "diskin"},    {utility, 'E', "encout"},
      {utility, 'Z', "encin"},    {utility, 'F', "placenorm"}, {utility, 'C', "combine"},
      {utility, 'P', "printcfg"}, {utility, 'S', "colorcfg"},  {utility, 'M', "mainmenu"},
      {utility, 'm', "mainmenu"}, {utility, 'c', "combine"},   {main, 'R', "records"},
      {main, 'r', "records"},
  };
  std::set<std::string> reached;
  for (const Case& c : cases) {
    const std::string label = std::string(c.menu.name) + " key '" + c.key + "'";
    HeadlessPlatform p;
    std::vector<std::string> asked;
    p.console.Type(std::string(1, c.key));
    const int status = RunMenuOn(p, c.menu, [&](const std::string& program) {
      // Records each question, so the test also proves that the finder is asked once, about the
      // chosen target alone.
      asked.push_back(program);
      return true;
    });
    EXPECT_EQ(status, 0) << label;
    EXPECT_EQ(p.launcher.started, std::vector<std::string>{c.target}) << label;
    EXPECT_EQ(p.launcher.startedBy, c.menu.profile.name) << label;
    EXPECT_EQ(asked, std::vector<std::string>{c.target}) << label;
    EXPECT_EQ(p.console.bells(), 0) << label;
    // A set, so F and f of the main menu count once.
    reached.insert(c.target);
  }
  // Between them the two menus reach all eleven programs and each other.
  EXPECT_EQ(reached.size(), 13u);
}

TEST(Menu, ShowsItsOptionsInADoubleLineBoxWithThePrompt) {
  for (const Menu& menu : BothMenus()) {
    HeadlessPlatform p;
    const ScreenBuffer shown = FirstMenuScreen(p, menu);
    const std::string rows = JoinRows(ScreenRows(shown));
    auto at = [&](int row, int col, int len) { return Columns(shown.RowText(row), col, len); };
    const BoxGeometry& box = menu.screen.box;
    const int width = box.boxRight - box.boxLeft + 1;
    std::string bottom = "╚";
    // Starts at 2 because the two corners take two of the columns: a box from 19 to 58 is 40 wide
    // and gets 38 bars.
    for (int i = 2; i < width; ++i) bottom += "═";
    bottom += "╝";
    EXPECT_EQ(at(box.boxBottom, box.boxLeft, width), bottom) << menu.name << "\n" << rows;
    EXPECT_EQ(at(box.boxTop, box.boxLeft, 2), "╔═") << rows;
    EXPECT_EQ(at(box.boxTop + 1, box.boxRight, 1), "║") << rows;
    // Begins one column before the title and ends one after it; the blanks on both sides pin down
    // its exact place and length.
    EXPECT_EQ(at(3, 22, 1 + static_cast<int>(menu.screen.title.size()) + 1),
              " " + std::string(menu.screen.title) + " ")
        << rows;
    for (std::size_t i = 0; i < menu.screen.options.size(); ++i) {
      const std::string_view text = menu.screen.options[i].text;
      EXPECT_EQ(at(5 + static_cast<int>(i), 23, static_cast<int>(text.size()) + 1),
                std::string(text) + " ")
          << menu.name << " option " << i << "\n"
          << rows;
      // Every line fits inside the box.
      EXPECT_LT(22 + static_cast<int>(text.size()), box.boxRight) << text;
    }
    EXPECT_EQ(at(menu.screen.promptRow, 23, 16), "Enter Option... ") << rows;
    EXPECT_EQ(shown.cursorRow(), menu.screen.promptRow) << menu.name;
    // Column 23 plus the 15 characters of the prompt.
    EXPECT_EQ(shown.cursorCol(), 38) << menu.name;
    EXPECT_TRUE(shown.cursorVisible()) << menu.name;
  }
}

TEST(Menu, RefusedKeysSoundTheErrorToneAndTheMenuWaitsForAnOption) {
  struct Case {
    const Menu& menu;
    std::vector<Key> refused;
    char option;
    const char* target;
  };
  const std::vector<Case> cases = {
      {MainMenu(),
       {Key::Char('X'), Key::Char('m'), kEsc, kEnter, kF1, kUp, Key::Char(' ')},
       'U',
       "utility"},
      // Q leaves the main menu but is no option of the utility menu; an extended key whose
      // scan code is a letter's code is refused too.
      {UtilityMenu(),
       {Key::Char('q'), Key::Char('u'), kEsc, Key::Extended('M'), Key::Char('1')},
       'M',
       "mainmenu"},
  };
  for (const Case& c : cases) {
    HeadlessPlatform p;
    for (Key key : c.refused) p.console.Press(key);
    // Runs after the refused keys and before the accepted one, so it sees the menu still waiting.
    p.console.Then([&] {
      EXPECT_EQ(Columns(p.Row(c.menu.screen.promptRow), 23, 15), "Enter Option...") << c.menu.name;
    });
    p.console.Type(std::string(1, c.option));
    RunMenuOn(p, c.menu, &AllInstalled);
    // One tone for each refused key, seven in the first case and five in the second; the accepted
    // option adds none.
    EXPECT_EQ(p.console.bells(), static_cast<int>(c.refused.size())) << c.menu.name;
    EXPECT_EQ(p.launcher.started, std::vector<std::string>{c.target}) << c.menu.name;
  }
}

TEST(Menu, QuitLeavesToTheShellWithoutHandingOver) {
  HeadlessPlatform p;
  p.console.Type("q");
  EXPECT_EQ(RunMenuOn(p, MainMenu(), &AllInstalled), 0);
  EXPECT_TRUE(p.launcher.started.empty());
  // Quitting clears the screen before returning, so every row must be empty.
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(p.Row(row), "") << JoinRows(p.frame());
}

TEST(Menu, AProgramNotInstalledIsRefusedWithATimedMessage) {
  for (const Menu& menu : BothMenus()) {
    HeadlessPlatform p;
    // A console of its own, wrapped in a FrameLog, takes the place of p.console; clock, files and
    // launcher still come from p. That is why the run below goes through RunProgram and not p.Run.
    HeadlessConsole console(p.clock);
    test_support::FrameLog log(console);  // the timed message comes and goes
    Platform platform{log, p.clock, p.files, p.launcher};
    p.dir.Write("setup.mai", SetupWith(7, 0, 0, 4));
    const MenuOption& missing = menu.screen.options[0];
    const MenuOption& present = menu.screen.options[1];
    // Negative until the finder is first asked. The second choice asks it again but must not move
    // the time, as the wait is measured from the first.
    std::int64_t chosenAt = -1;
    console.Type(std::string(1, missing.key));
    console.Then([&] {
      // The menu is back, without the message, waiting for the next choice.
      const auto& frame = console.lastFrame();
      // Frames count rows from 0 and the menu's rows count from 1, hence the subtraction.
      const std::string rows = JoinRows(frame);
      EXPECT_EQ(frame[menu.screen.messageRow - 1].find_first_not_of(' '), std::string::npos)
          << rows;
      EXPECT_EQ(Columns(frame[menu.screen.promptRow - 1], 23, 15), "Enter Option...") << rows;
      // Four seconds on the clock's seconds field: more than three have passed.
      EXPECT_GE(p.clock.nowMs() - chosenAt, 3000) << menu.name;
    });
    console.Type(std::string(1, present.key));
    const int status = RunProgram(platform, menu.profile, [&](Session& session) {
      RunMenu(session, menu.screen, [&](const std::string& program) {
        if (chosenAt < 0) chosenAt = p.clock.nowMs();
        return program != missing.target;
      });
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.launcher.started, std::vector<std::string>{std::string(present.target)});
    const std::string text = NotInstalledText(missing.target);
    bool shown = false;
    // The message is gone by the end of the run, so it is looked for in all the logged frames,
    // from column 10 of the message row.
    for (const auto& frame : log.frames) {
      if (Columns(frame[menu.screen.messageRow - 1], 10, static_cast<int>(text.size())) == text) {
        shown = true;
      }
    }
    EXPECT_TRUE(shown) << menu.name << ": " << text;
    EXPECT_EQ(console.bells(), 1) << menu.name << ": the message's error tone";
  }
}

TEST(Menu, TakesTheColoursOfTheSetupFile) {
  struct Case {
    const char* name;
    std::string setup;  // "" leaves setup.mai absent
    int attribute;
    int titleAttribute;
  };
  // The attribute is background times 16 plus foreground: 14 on 1 gives 0x1E, and its title drops
  // to 6 on 1, 0x16. For 1 on 7 the title rises instead, from 0x71 to 0x79. A record of zeros must
  // look the same as no file.
  const std::vector<Case> cases = {
      {"no setup.mai", "", 0x07, 0x0F},
      {"colours all 0", SetupWith(0, 0, 0, 3), 0x07, 0x0F},
      {"yellow on blue", SetupWith(14, 1, 3, 3), 0x1E, 0x16},
      {"blue on white", SetupWith(1, 7, 0, 3), 0x71, 0x79},
  };
  for (const Case& c : cases) {
    for (const Menu& menu : BothMenus()) {
      const std::string label = std::string(c.name) + ", " + menu.name;
      HeadlessPlatform p;
      if (!c.setup.empty()) p.dir.Write("setup.mai", c.setup);
      const ScreenBuffer shown = FirstMenuScreen(p, menu);
      EXPECT_EQ(shown.At(menu.screen.box.boxTop, menu.screen.box.boxLeft).attr, c.attribute)
          << label;
      EXPECT_EQ(shown.At(3, 23).attr, c.titleAttribute) << label;
      EXPECT_EQ(shown.At(5, 23).attr, c.attribute) << label;
      // A cell outside the box, which shows that the colours cover the whole screen.
      EXPECT_EQ(shown.At(24, 1).attr, c.attribute) << label;
    }
  }
}

TEST(Menu, ShowsTheCurrentMailFile) {
  struct Case {
    const char* name;
    std::string current;  // "" leaves current.mai absent
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"absent", "", "Current Mail File: (none) "},
      {"blanks", "        ", "Current Mail File: (none) "},
      {"lower case", "demo    ", "Current Mail File: DEMO "},
      {"eight letters", "SMITHSON", "Current Mail File: SMITHSON "},
  };
  for (const Case& c : cases) {
    for (const Menu& menu : BothMenus()) {
      HeadlessPlatform p;
      if (!c.current.empty()) p.dir.Write("current.mai", c.current);
      const ScreenBuffer shown = FirstMenuScreen(p, menu);
      // The blank that ends each expected text proves that nothing follows the name; without it
      // DEMO would also match a longer name.
      EXPECT_EQ(Columns(shown.RowText(menu.screen.currentFileRow), 23,
                        static_cast<int>(std::strlen(c.shown))),
                c.shown)
          << c.name << ", " << menu.name << "\n"
          << JoinRows(ScreenRows(shown));
      // Only read: the menu never changes which list is current.
      if (!c.current.empty()) {
        EXPECT_EQ(p.dir.Read("current.mai"), c.current) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace brightpost::menu
