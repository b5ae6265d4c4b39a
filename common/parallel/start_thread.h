#pragma once
// Starting a thread of the suite: every thread starts with the signals of the terminal
// and of stopping blocked (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU,
// SIGCONT, SIGWINCH), so that they reach the main thread only. Its handlers restore the
// terminal, and they must never run in a worker while the main thread draws a frame.

#include <thread>
#include <utility>

namespace brightpost::parallel {

// Blocks those signals in the calling thread for its lifetime, then puts the mask back.
class TerminalSignalsBlocked {
 public:
  TerminalSignalsBlocked();
  ~TerminalSignalsBlocked();
  TerminalSignalsBlocked(const TerminalSignalsBlocked&) = delete;
  TerminalSignalsBlocked& operator=(const TerminalSignalsBlocked&) = delete;

 private:
  alignas(8) unsigned char saved_[128];  // the caller's sigset_t
};

// A std::thread running `f`, started with those signals blocked (a thread takes its
// creator's mask). Throws std::system_error when no thread can start.
template <typename F>
std::thread StartThread(F&& f) {
  const TerminalSignalsBlocked blocked;
  return std::thread(std::forward<F>(f));
}

}  // namespace brightpost::parallel
