/*
 * Passes Run and its profile to RunMain, whose result becomes the exit status.
 */
#include "common/startup/run_main.h"
#include "placenorm/placenorm.h"

int main(int argc, char** argv) {
  return brightpost::RunMain(argc, argv, brightpost::kPlacenormProfile,
                             &brightpost::placenorm::Run);
}
