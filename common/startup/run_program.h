#pragma once
// The program runner: runs a program's body on a platform and turns a hand-over, a
// failure or Ctrl-C into the program's end.

#include <exception>
#include <functional>

#include "common/startup/platform.h"
#include "common/startup/program_profile.h"
#include "common/startup/session.h"

namespace brightpost {

// The body of a program. It ends by HandOver (or by returning, which ends with status 0).
using ProgramBody = std::function<void(Session&)>;
// A program's own answer to a failure other than a refused open (the exchange programs'
// problem box). Called after the error tone; it normally hands over.
using FailureHook = std::function<void(Session&, const std::exception&)>;

// Runs a program on a platform: the body, then the hand-over it asked for, or the error
// report (terminal restored, one line on stderr, status 1), or Ctrl-C (status 130).
// Returns the exit status (a successful start of the next program does not return).
int RunProgram(Platform& platform, const ProgramProfile& profile, const ProgramBody& body,
               const FailureHook& onFailure = nullptr);

}  // namespace brightpost
