// colorcfg: the screen colours and the message time of the suite.
#include "colorcfg/colorcfg.h"
#include "common/startup/run_main.h"

int main(int argc, char** argv) {
  return brightpost::RunMain(argc, argv, brightpost::kColorcfgProfile, &brightpost::colorcfg::Run);
}
