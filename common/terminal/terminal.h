#pragma once
// The real console on a terminal through ncursesw, the system clock and the exec
// launcher. The only code of the suite that talks to the terminal.

#include <memory>
#include <stdexcept>
#include <string>

#include "common/console/console.h"

namespace brightpost {

// Not started on a usable terminal (no tty, unknown TERM, no cursor addressing).
class TerminalUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NcursesConsole : public Console {
 public:
  // Takes over the terminal (UTF-8 CP437 glyphs or line-drawing fallbacks, colours,
  // raw keys, signal handlers that restore the terminal). Throws TerminalUnavailable.
  static std::unique_ptr<NcursesConsole> Open();
  ~NcursesConsole() override;  // restores the terminal
  // Gives the terminal back as it was (idempotent): before a hand-over or a report.
  void Restore() override = 0;
};

class SystemClock : public Clock {
 public:
  int SecondsField() override;
  std::int64_t MonotonicMs() override;
};

// Starts a program by a PATH search (execvp, never a shell). When none is found it
// prints "<self>: cannot start <program>: not found" on stderr and returns 0.
class ExecLauncher : public Launcher {
 public:
  int Start(const std::string& program, const std::string& self) override;
};

}  // namespace brightpost
