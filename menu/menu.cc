/*
 * Draws a menu from a fixed table, waits for one of its keys and acts on it, until a program takes
 * over or the menu ends. RunMenu is the loop for both menus; the MenuScreen passed in supplies
 * rows, texts, keys and targets. The current list's name is held in the loop and read again after
 * an option that works on the list, so DrawMenu itself reads no file.
 */
#include "menu/menu.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/format/codec.h"
#include "common/format/mail_record.h"
#include "common/format/printable.h"
#include "common/ui/prompts.h"
#include "menu/list_screens.h"

namespace brightpost::menu {
namespace {

constexpr char kMainMenuName[] = "mainmenu";
constexpr char kUtilityName[] = "utility";

constexpr int kTextColumn = 23;
constexpr int kMessageColumn = 10;

constexpr char kPrompt[] = "Enter Option...";
constexpr char kCurrentFileCaption[] = "Current Mail File: ";
constexpr char kNoCurrentFile[] = "(none)";

// The title shows in the other intensity of the foreground colour, as the printer menus do.
int TitleAttribute(const StartupContext& context) {
  // Intensity is worth 8 in the foreground digit: 14 on 1 is 0x1E and gives 0x16, 7 on 0 is 0x07
  // and gives 0x0F. Testing the foreground first keeps the step from reaching the background
  // digit.
  return context.foreground >= 8 ? context.screenAttribute - 8 : context.screenAttribute + 8;
}

// The name current.mai holds, upper case, or "" when it names no list.
std::string CurrentListName(Session& session) { return lists::ReadCurrentName(session.Opener()); }

void DrawMenu(Session& session, const MenuScreen& menu, const std::string& currentName) {
  Ui& ui = session.ui();
  const StartupContext& context = session.context();
  ui.ClearScreen();
  ui.DrawBox(menu.box, context.screenAttribute);
  ui.ShowCursor(true);
  ui.FastPrintAt(3, kTextColumn, menu.title, TitleAttribute(context));
  int row = 5;
  // Seven options fill rows 5 to 11 and nine fill rows 5 to 13, leaving one blank row above
  // currentFileRow (13 or 15); a longer table must move the fixed rows down with it.
  for (const MenuOption& option : menu.options) ui.PrintAt(row++, kTextColumn, option.text);
  ui.PrintAt(
      menu.currentFileRow, kTextColumn,
      std::string(kCurrentFileCaption) +
          (currentName.empty() ? std::string(kNoCurrentFile) : PrintableScreenText(currentName)));
  // Printed last so that the cursor waits right after the prompt: 15 characters from column 23
  // leave it at column 38.
  ui.PrintAt(menu.promptRow, kTextColumn, kPrompt);
}

}  // namespace

const ProgramProfile kMainMenuProfile{
    .name = kMainMenuName,
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .startupTarget = kMainMenuName,
    .about =
        "The suite's main menu: starts the programs of the suite and the utility menu, "
        "which return to it, chooses the current list and sorts it.",
};
const ProgramProfile kUtilityProfile{
    .name = kUtilityName,
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .startupTarget = kMainMenuName,
    .about =
        "The suite's utility menu: starts the ZIP+4 exchange programs, the city-name "
        "fixer, the merge of two lists and the two set-up programs, which return to it.",
};

const MenuScreen& MainMenuScreen() {
  static const MenuScreen kScreen{
      {1, 19, 17, 58},
      "Brightpost Main Menu.",
      {
          {'F', "F) Form Letter Merge File.", "formletter"},
          {'L', "L) Mailing Labels and Envelopes.", "labels"},
          {'R', "R) Records: Find and Correct.", "records"},
          {'U', "U) Utility Menu.", kUtilityName},
          {'C', "C) Choose the Current List.", "", MenuAction::kChooseList},
          {'S', "S) Sort the Current List.", "", MenuAction::kSortList},
          {'Q', "Q) Quit to the Shell.", ""},
      },
      13,
      15,
      20,
  };
  return kScreen;
}

// No option here has an empty target, so a choice leaves this menu only by a hand-over, M going to
// the main menu.
const MenuScreen& UtilityMenuScreen() {
  static const MenuScreen kScreen{
      {1, 19, 20, 58},
      "Brightpost Utility Menu.",
      {
          {'D', "D) Diskette Export for ZIP+4.", "diskout"},
          {'I', "I) Diskette Import from ZIP+4.", "diskin"},
          {'E', "E) Zip++ Export.", "encout"},
          {'Z', "Z) Zip++ Import.", "encin"},
          {'F', "F) Fix City Names.", "placenorm"},
          {'C', "C) Combine Two Mail Files.", "combine"},
          {'P', "P) Printer Setup.", "printcfg"},
          {'S', "S) Screen Color Setup.", "colorcfg"},
          {'M', "M) Return to Main Menu.", kMainMenuName},
      },
      15,
      17,
      22,
  };
  return kScreen;
}

std::string NotInstalledText(std::string_view program) {
  return "<<< The program " + std::string(program) + " is not installed. >>>";
}

void RunMenu(Session& session, const MenuScreen& menu, const ProgramFinder& installed) {
  session.Start();
  std::string currentName = CurrentListName(session);
  std::string keys;
  // Keeps the order of the options, so a key's position in keys is its option's index; the main
  // menu gives FLRUCSQ.
  for (const MenuOption& option : menu.options) keys += option.key;
  Ui& ui = session.ui();
  for (;;) {
    DrawMenu(session, menu, currentName);
    const char choice = MenuChoice(ui, keys);
    const MenuOption& option = menu.options[keys.find(choice)];
    // Tested before the empty target, since C and S have one too and would otherwise end the menu
    // like Q.
    if (option.action != MenuAction::kStart) {
      if (option.action == MenuAction::kChooseList) ChooseCurrentList(session);
      if (option.action == MenuAction::kSortList) SortCurrentList(session);
      currentName = CurrentListName(session);
      continue;
    }
    if (option.target.empty()) {
      ui.ClearScreen();
      return;
    }
    const std::string target(option.target);
    // HandOver leaves by throwing HandOverSignal, so the lines after it run just for a program
    // that is not installed.
    if (installed(target)) HandOver(target);
    ui.PrintAt(menu.messageRow, kMessageColumn, NotInstalledText(target));
    ui.TimedMessageWait(session.context().messageSeconds);
  }
}

}  // namespace brightpost::menu
