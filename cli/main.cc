// brightpost: the suite's command-line companion (see `brightpost help`).

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

// Passes the arguments, program name included, and the standard streams to Main, and reports
// failure when standard output could not be written.
int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv, argv + argc);
  const int status =
      brightpost::cli::Main(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  // Flushed before the stream is tested, so that an error in the last buffered bytes counts.
  std::cout.flush();
  return std::cout ? status : brightpost::cli::kExitFailure;
}
