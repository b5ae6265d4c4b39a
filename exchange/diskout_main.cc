/*
 * Gives RunMain the program's profile, its body and ExportFailure, which shows the problem box,
 * then hands over to "utility".
 */
#include "common/startup/run_main.h"
#include "exchange/exchange_flow.h"
#include "exchange/programs.h"

int main(int argc, char** argv) {
  return brightpost::RunMain(argc, argv, brightpost::kDiskoutProfile, &brightpost::diskout::Run,
                             &brightpost::exchange::ExportFailure);
}
