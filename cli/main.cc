// brightpost: the suite's command-line companion (see `brightpost help`).

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // A file-size limit or a closed pipe is a write error (EFBIG, EPIPE) with its message,
  // exit status 4 and the temporary files removed, as in the programs; not a death
  // without a word that leaves them behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  const int status =
      brightpost::cli::Main(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return std::cout ? status : brightpost::cli::kExitFailure;
}
