/*
 * Runs placenorm under its profile and exits with RunMain's status.
 */
#include "common/startup/run_main.h"
#include "placenorm/placenorm.h"

int main() {
  return brightpost::RunMain(brightpost::kPlacenormProfile, &brightpost::placenorm::Run);
}
