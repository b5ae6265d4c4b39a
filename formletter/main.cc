/*
 * Hands RunMain the profile and a callback that runs the session.
 */
#include "common/startup/run_main.h"
#include "formletter/formletter.h"

int main() {
  return brightpost::RunMain(brightpost::kFormletterProfile, [](brightpost::Session& session) {
    brightpost::formletter::Run(session);
  });
}
