// printcfg: the printer, form-feed and bar-code codes of the suite.
#include "common/startup/run_main.h"
#include "printcfg/printcfg.h"

int main(int argc, char** argv) {
  return brightpost::RunMain(argc, argv, brightpost::kPrintcfgProfile, &brightpost::printcfg::Run);
}
