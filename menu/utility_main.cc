// utility: the suite's utility menu.
#include "common/startup/run_main.h"
#include "menu/menu.h"
#include "menu/program_path.h"

int main() {
  using namespace brightpost;
  return RunMain(menu::kUtilityProfile, [](Session& session) {
    menu::RunMenu(session, menu::UtilityMenuScreen(), &menu::ProgramInstalled);
  });
}
