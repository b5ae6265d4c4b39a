/*
 * Hands the merge program and its profile to RunMain, whose result becomes the process's exit
 * status.
 */
#include "combine/combine.h"
#include "common/startup/run_main.h"

int main(int argc, char** argv) {
  return brightpost::RunMain(argc, argv, brightpost::kCombineProfile, &brightpost::combine::Run);
}
