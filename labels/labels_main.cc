// labels: address labels and envelopes from the current list.
#include "common/startup/run_main.h"
#include "labels/labels_program.h"

int main(int argc, char** argv) {
  return brightpost::RunMain(
      argc, argv, brightpost::labels::kLabelsProfile,
      [](brightpost::Session& session) { brightpost::labels::Run(session); });
}
