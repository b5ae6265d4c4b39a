/*
 * Hands RunMain the diskout profile, its run function and the export failure function.
 */
#include "common/startup/run_main.h"
#include "exchange/exchange_flow.h"
#include "exchange/programs.h"

int main() {
  return brightpost::RunMain(brightpost::kDiskoutProfile, &brightpost::diskout::Run,
                             &brightpost::exchange::ExportFailure);
}
