#pragma once
// Gives the terminal back on every way out that skips the console's destructor:
// SIGTERM, SIGHUP, SIGINT, SIGQUIT, the fatal signals, std::terminate and exit(); and
// for a stop (SIGTSTP, SIGTTIN, SIGTTOU), taking it again when the process is continued
// in the foreground. Signal handlers only write a prepared string and set the tty modes
// (both async-signal-safe), then let the signal take its default course.

#include <termios.h>

#include <string_view>

namespace brightpost::terminal {

// Installs the handlers (before ncurses starts, so that it keeps its own off them).
// `saved` is the tty mode to go back to; `restore` does the full, normal restore for
// std::terminate and exit(); `winchFd` gets a byte on every SIGWINCH (-1: none).
// Signals that were ignored when the program started (nohup) stay ignored.
void InstallGuard(const termios& saved, void (*restore)(), int winchFd);
// Puts the signal dispositions and the terminate handler back as they were.
void RemoveGuard();
// The bytes a signal handler writes to leave the screen (attributes off, cursor shown,
// cursor to the last row, alternate screen and keypad modes off, ...).
void SetRestoreBytes(std::string_view bytes);
// Extra bytes written after them: the cursor shape reset, while the shape is changed.
void SetShapeResetBytes(std::string_view bytes);
// Whether the terminal was taken again after a stop since the last call (the program's
// modes are back; the screen is the shell's until the console redraws all of it and sets
// its screen modes again). Also reported as a byte on `winchFd`.
bool TakeContinued();

}  // namespace brightpost::terminal
