#pragma once
// The real entry of a program: its command line (--help, --version), then the terminal
// console, the system clock, the working directory and the exec launcher around
// RunProgram.

#include "common/startup/run_program.h"

namespace brightpost {

// Call from main with its argc and argv. Answers --help and --version (the profile's
// paragraph) before a terminal is needed; any other argument is a usage error. Returns
// the process exit status: 2 for a usage error or when not started on a usable terminal.
int RunMain(int argc, char** argv, const ProgramProfile& profile, const ProgramBody& body,
            const FailureHook& onFailure = nullptr);

}  // namespace brightpost
