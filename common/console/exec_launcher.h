#pragma once
// The machine's program launcher: the hand-over to another program of the suite.

#include <string>

#include "common/console/console.h"

namespace brightpost {

// Starts a program by a PATH search (execvp, never a shell). When none is found it
// prints "<self>: cannot start <program>: not found" on stderr and returns 0.
class ExecLauncher : public Launcher {
 public:
  int Start(const std::string& program, const std::string& self) override;
};

}  // namespace brightpost
