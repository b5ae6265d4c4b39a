#pragma once
// The real entry of a program: the terminal console, the system clock, the working
// directory and the exec launcher around RunProgram.

#include "common/startup/run_program.h"

namespace brightpost {

// Returns the process exit status: 2 when not started on a usable terminal.
int RunMain(const ProgramProfile& profile, const ProgramBody& body,
            const FailureHook& onFailure = nullptr);

}  // namespace brightpost
