/*
 * Settles the command line first, then builds the real console, clock, files and launcher and
 * lends them to RunProgram by reference.
 */
#include "common/startup/run_main.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/console/exec_launcher.h"
#include "common/console/system_clock.h"
#include "common/files/local_file_system.h"
#include "common/format/printable.h"
#include "common/startup/program_arguments.h"
#include "common/terminal/terminal.h"

namespace brightpost {

int RunMain(int argc, char** argv, const ProgramProfile& profile, const ProgramBody& body,
            const FailureHook& onFailure) {
  // Skips the program name. With argc 0 both ends are argv, giving an empty list instead of a
  // range that starts past its end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto status = AnswerArguments(profile, arguments, std::cout, std::cerr)) {
    return *status;
  }
  // Declared outside the try block so that it outlives it; Platform keeps a plain reference to the
  // console.
  std::unique_ptr<NcursesConsole> console;
  try {
    console = NcursesConsole::Open();
  } catch (const TerminalUnavailable& e) {
    // The message may name TERM, which comes from outside.
    std::fprintf(stderr, "%s: %s\n", profile.name.c_str(), PrintableText(e.what()).c_str());
    return 2;
  }
  SystemClock clock;
  LocalFileSystem files(".");
  ExecLauncher launcher;
  Platform platform{*console, clock, files, launcher};
  return RunProgram(platform, profile, body, onFailure);
}

}  // namespace brightpost
