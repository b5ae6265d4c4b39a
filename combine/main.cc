/*
 * Runs the list merge under its profile, returning the runner's result as exit status.
 */
#include "combine/combine.h"
#include "common/startup/run_main.h"

int main() { return brightpost::RunMain(brightpost::kCombineProfile, &brightpost::combine::Run); }
