// mainmenu: the suite's main menu.
#include "common/startup/run_main.h"
#include "menu/menu.h"
#include "menu/program_path.h"

int main() {
  using namespace brightpost;
  return RunMain(menu::kMainMenuProfile, [](Session& session) {
    menu::RunMenu(session, menu::MainMenuScreen(), &menu::ProgramInstalled);
  });
}
