/*
 * Hands RunMain the encin profile, its run function and the import failure function.
 */
#include "common/startup/run_main.h"
#include "exchange/exchange_flow.h"
#include "exchange/programs.h"

int main() {
  return brightpost::RunMain(brightpost::kEncinProfile, &brightpost::encin::Run,
                             &brightpost::exchange::ImportFailure);
}
