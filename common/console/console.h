#pragma once
// The seams between the suite's screens and the machine: the console (present the
// cell buffer, read keys, ring the bell), the clock and the program launcher. The real
// console lives in common/terminal, the real clock and launcher beside these seams
// (system_clock.h, exec_launcher.h); tests use the headless ones.

#include <cstdint>
#include <optional>
#include <string>

#include "common/console/key.h"
#include "common/screen/screen_buffer.h"

namespace brightpost {

class Console {
 public:
  virtual ~Console() = default;
  // Brings the terminal up to date with the buffer (cells, cursor, colours). Called by
  // the screen layer at flush points and at most ~30 times a second otherwise.
  virtual void Present(const ScreenBuffer& screen) = 0;
  // A key from the queue, or nullopt when none is waiting. Never waits; cheap enough
  // to call once per record (the OS is asked at most every few milliseconds).
  virtual std::optional<Key> PollKey() = 0;
  // The next key; waits for it. Present has been called before by the caller.
  virtual Key WaitKey() = 0;
  // Waits about `ms` milliseconds while keys typed meanwhile are queued in order.
  virtual void Pause(int ms) = 0;
  // The terminal bell.
  virtual void Bell() = 0;
  // True on a display without colours (the monochrome display).
  virtual bool IsMonochrome() const = 0;
  // Gives the terminal back to the shell (before a hand-over or an error report).
  virtual void Restore() {}
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The seconds field (0-59) of the local time of day.
  virtual int SecondsField() = 0;
  // Milliseconds of a monotonic clock (for bounds and the drawing throttle).
  virtual std::int64_t MonotonicMs() = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts `program` in place of this one (same terminal and working directory). The
  // terminal has been restored and every file closed before. Returns only when the
  // program could not be started, with the exit status this process should end with.
  virtual int Start(const std::string& program, const std::string& self) = 0;
};

}  // namespace brightpost

namespace brightpost {

// Thrown from a key read when the user pressed Ctrl-C: the program ends at once and
// cleanly (files closed by unwinding, terminal restored, exit status 130).
struct InterruptSignal {};

}  // namespace brightpost
