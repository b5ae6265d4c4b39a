// printcfg: the printer, form-feed and bar-code codes of the suite.
#include "common/startup/run_main.h"
#include "printcfg/printcfg.h"

int main() { return brightpost::RunMain(brightpost::kPrintcfgProfile, &brightpost::printcfg::Run); }
