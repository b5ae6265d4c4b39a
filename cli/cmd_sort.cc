// brightpost sort: placeholder until the sorted-order writer is written.

#include "cli/commands.h"

namespace brightpost::cli {
RunFunction SetupSort(CLI::App& sub) {
  sub.footer("not written yet");
  return [](Context&) -> int { throw CommandError(kExitFailure, "", "sort is not written yet"); };
}
}  // namespace brightpost::cli
