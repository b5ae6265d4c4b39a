#pragma once
// The machine's program launcher: the hand-over to another program of the suite.

#include <string>

#include "common/console/console.h"

namespace brightpost {

// Starts the program that FindProgram finds along PATH with execv (never through a shell,
// whatever the file holds). When there is none it prints "<self>: cannot start <program>:
// not found" on stderr, when it cannot be run "...: <reason>", and returns 0.
class ExecLauncher : public Launcher {
 public:
  int Start(const std::string& program, const std::string& self) override;
};

}  // namespace brightpost
