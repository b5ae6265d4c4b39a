// brightpost check: placeholder until the integrity report is written.

#include "cli/commands.h"

namespace brightpost::cli {
RunFunction SetupCheck(CLI::App& sub) {
  sub.footer("not written yet");
  return [](Context&) -> int { throw CommandError(kExitFailure, "", "check is not written yet"); };
}
}  // namespace brightpost::cli
