/*
 * Passes the formletter run to RunMain as a callback; RunMain's result becomes the exit code.
 */
#include "common/startup/run_main.h"
#include "formletter/formletter.h"

int main(int argc, char** argv) {
  return brightpost::RunMain(
      argc, argv, brightpost::kFormletterProfile,
      [](brightpost::Session& session) { brightpost::formletter::Run(session); });
}
