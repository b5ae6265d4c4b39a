// mainmenu: the suite's main menu.
#include "common/console/program_path.h"
#include "common/startup/run_main.h"
#include "menu/menu.h"

// ProgramInstalled is asked before each hand-over; RunMain's result becomes the exit code.
int main() {
  using namespace brightpost;
  return RunMain(menu::kMainMenuProfile, [](Session& session) {
    menu::RunMenu(session, menu::MainMenuScreen(), &ProgramInstalled);
  });
}
