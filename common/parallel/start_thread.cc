/*
 * Blocks a fixed set of signals in the calling thread on construction and restores the saved mask
 * on destruction, so signals blocked beforehand stay blocked.
 */
#include "common/parallel/start_thread.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>

namespace brightpost::parallel {

// saved_ is raw bytes; a larger sigset_t would overrun it.
static_assert(sizeof(sigset_t) <= 128);

TerminalSignalsBlocked::TerminalSignalsBlocked() {
  sigset_t block;
  sigemptyset(&block);
  for (const int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH}) {
    sigaddset(&block, signal);
  }
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &block, &saved);
  std::memcpy(saved_, &saved, sizeof saved);
}

TerminalSignalsBlocked::~TerminalSignalsBlocked() {
  sigset_t saved;
  std::memcpy(&saved, saved_, sizeof saved);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace brightpost::parallel
