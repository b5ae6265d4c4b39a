// utility: the suite's utility menu.
#include "common/console/program_path.h"
#include "common/startup/run_main.h"
#include "menu/menu.h"

// Runs the shared menu loop on the utility screen, asking ProgramInstalled before a choice is
// handed over.
int main(int argc, char** argv) {
  using namespace brightpost;
  return RunMain(argc, argv, menu::kUtilityProfile, [](Session& session) {
    menu::RunMenu(session, menu::UtilityMenuScreen(), &ProgramInstalled);
  });
}
