// utility: the suite's utility menu.
#include "common/console/program_path.h"
#include "common/startup/run_main.h"
#include "menu/menu.h"

// The session exists inside RunMain, so the menu runs in its callback; RunMain's result is the
// exit status.
int main() {
  using namespace brightpost;
  return RunMain(menu::kUtilityProfile, [](Session& session) {
    menu::RunMenu(session, menu::UtilityMenuScreen(), &ProgramInstalled);
  });
}
