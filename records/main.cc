/*
 * Hands the command line, the records profile and Run to RunMain.
 */
#include "common/startup/run_main.h"
#include "records/records.h"

int main(int argc, char** argv) {
  return brightpost::RunMain(argc, argv, brightpost::records::kRecordsProfile,
                             &brightpost::records::Run);
}
