#pragma once
// The suite's two menus, "mainmenu" and "utility": an option box in the style of the
// set-up programs' menus. Choosing an option hands over to its program; a program that
// is not installed is refused with a timed message and the menu comes back.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen/screen_buffer.h"
#include "common/startup/session.h"

namespace brightpost::menu {

extern const ProgramProfile kMainMenuProfile;
extern const ProgramProfile kUtilityProfile;

// Answers whether a program can be started (ProgramInstalled in the real programs).
using ProgramFinder = std::function<bool(const std::string& program)>;

// What a menu line does besides handing over to a program.
enum class MenuAction {
  kStart,       // hand over to `target` (empty: the menu ends, back to the shell)
  kChooseList,  // the choose-the-current-list screen, then the menu again
  kSortList,    // the sort-the-current-list screen, then the menu again
};

// One line of a menu: the key, its text, and the program it hands over to.
struct MenuOption {
  char key;
  std::string_view text;
  std::string_view target;
  MenuAction action = MenuAction::kStart;
};

// A whole menu screen: the box, the title, the option lines from row 5 down, the
// current-list line, the prompt and the row of the not-installed message.
struct MenuScreen {
  BoxGeometry box;
  std::string_view title;
  std::vector<MenuOption> options;
  int currentFileRow;
  int promptRow;
  int messageRow;
};

const MenuScreen& MainMenuScreen();
const MenuScreen& UtilityMenuScreen();

// The message shown when `program` cannot be found.
std::string NotInstalledText(std::string_view program);

// Runs a menu: start-up (the set-up colours), then the menu until a choice hands over
// (HandOverSignal) or ends the menu (returns). Refused keys sound the error tone.
void RunMenu(Session& session, const MenuScreen& menu, const ProgramFinder& installed);

}  // namespace brightpost::menu
