#pragma once
// The real console on a terminal through ncursesw. The only code of the suite that
// talks to the terminal.

#include <memory>
#include <stdexcept>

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

}  // namespace brightpost
