#include "common/terminal/terminal_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace brightpost::terminal {

namespace {

// Every signal whose default action ends the process (the real-time signals are added at
// install time: their numbers are known only then). Each gives the terminal back first.
constexpr int kFixedRestoreSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGSEGV,   SIGBUS,  SIGFPE,  SIGABRT, SIGILL,    SIGTRAP,
    SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGSTKFLT, SIGPWR};
// A file-size limit or a closed pipe is an ordinary write error (EFBIG, EPIPE) with the
// program's usual message, not an end without one: these two are ignored.
constexpr int kIgnoredSignals[] = {SIGXFSZ, SIGPIPE};
constexpr int kIgnoredCount = sizeof kIgnoredSignals / sizeof kIgnoredSignals[0];
constexpr int kMaxSignals = 128;
// The stop signals: the terminal is given back before the stop and taken again after it.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kStopCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct Bytes {
  char data[512];
  std::size_t length;
};

// Read by the handlers; written only with the handled signals blocked.
volatile sig_atomic_t gActive = 0;
termios gSaved;
Bytes gRestore{};
Bytes gShapeReset{};
int gWinchFd = -1;
void (*gNormalRestore)() = nullptr;
int gRestoreSignals[kMaxSignals];  // filled once by InstallGuard, read by the handler
int gSignalCount = 0;
struct sigaction gPrevious[kMaxSignals];
struct sigaction gPreviousIgnored[kIgnoredCount];
struct sigaction gPreviousWinch;
struct sigaction gPreviousStop[kStopCount];
struct sigaction gStopAction;
volatile sig_atomic_t gLeft = 0;       // the terminal given back for a stop, not yet taken
volatile sig_atomic_t gContinued = 0;  // taken again after a stop: the screen is to be redrawn
termios gProgramModes;                 // the modes the program had when it stopped
bool gInstalled = false;
bool gAtExitRegistered = false;
std::terminate_handler gPreviousTerminate = nullptr;

void WriteAll(const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a dead terminal: nothing more to do
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// The restore bytes and then the cursor shape reset, in one write through `buffer` (each
// handler has its own, since one may interrupt another).
using RestoreBuffer = char[sizeof gRestore.data + sizeof gShapeReset.data];
void WriteRestore(RestoreBuffer& buffer) {
  std::memcpy(buffer, gRestore.data, gRestore.length);
  std::memcpy(buffer + gRestore.length, gShapeReset.data, gShapeReset.length);
  WriteAll(buffer, gRestore.length + gShapeReset.length);
}

// Restores, puts back the disposition the program had before (the default, or a
// sanitizer's reporter) and lets the signal act again: re-raised when it was sent,
// or by the faulting instruction itself, which runs again on return.
void OnSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  if (gActive) {
    gActive = 0;
    static RestoreBuffer bytes;
    WriteRestore(bytes);
    tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  }
  bool restored = false;
  for (int i = 0; i < gSignalCount; ++i) {
    if (gRestoreSignals[i] == sig) {
      sigaction(sig, &gPrevious[i], nullptr);
      restored = true;
    }
  }
  if (!restored) signal(sig, SIG_DFL);
  bool fault = info != nullptr && info->si_code > 0 &&
               (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
  if (!fault) raise(sig);  // delivered on return
  errno = savedErrno;
}

// Whether this process's group has the terminal (or it cannot be told: no terminal).
bool InForeground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group < 0 || group == getpgrp();
}

// Stops the process with `sig` as its default action would, and returns once continued.
void StopNow(int sig) {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(sig, &stop, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigset_t old;
  sigprocmask(SIG_UNBLOCK, &only, &old);
  raise(sig);  // stops here (a process group without a parent shell is not stopped)
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(sig, &gStopAction, nullptr);
}

// A stop (sent by kill, or a background read or write): the terminal goes back to the
// shell first (its modes, the normal screen, the cursor), the process stops, and once
// continued in the foreground the program's modes come back and the console is told to
// redraw (a byte on the resize pipe). Continued in the background (bg), the terminal is
// not touched: the process stops again until it is brought to the foreground.
void OnStop(int sig) {
  int savedErrno = errno;
  if (gActive && !gLeft && InForeground() && tcgetattr(STDIN_FILENO, &gProgramModes) == 0) {
    static RestoreBuffer bytes;
    WriteRestore(bytes);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &gSaved);
    gLeft = 1;
  }
  StopNow(sig);
  // An orphaned process group is not stopped by these signals: a bounded number of tries.
  for (int tries = 0; gLeft && !InForeground() && tries < 64; ++tries) StopNow(SIGTTOU);
  if (gActive && gLeft && InForeground()) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &gProgramModes);
    gLeft = 0;
    gContinued = 1;
    if (gWinchFd >= 0) {
      char byte = 'c';
      ssize_t ignored = write(gWinchFd, &byte, 1);
      (void)ignored;
    }
  }
  errno = savedErrno;
}

void OnWinch(int) {
  int savedErrno = errno;
  if (gWinchFd >= 0) {
    char byte = 'w';
    ssize_t ignored = write(gWinchFd, &byte, 1);  // a full pipe already says "resized"
    (void)ignored;
  }
  errno = savedErrno;
}

void OnTerminate() {
  if (gNormalRestore != nullptr) gNormalRestore();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

void OnExit() {
  if (gNormalRestore != nullptr) gNormalRestore();
}

// Blocks the handled signals while the shared bytes change.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < gSignalCount; ++i) sigaddset(&set, gRestoreSignals[i]);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

void Store(Bytes& target, std::string_view bytes) {
  SignalBlock block;
  std::size_t length = bytes.size() < sizeof target.data ? bytes.size() : sizeof target.data;
  std::memcpy(target.data, bytes.data(), length);
  target.length = length;
}

}  // namespace

void InstallGuard(const termios& saved, void (*restore)(), int winchFd) {
  if (gSignalCount == 0) {
    for (int sig : kFixedRestoreSignals) gRestoreSignals[gSignalCount++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && gSignalCount < kMaxSignals; ++sig) {
      gRestoreSignals[gSignalCount++] = sig;
    }
  }
  SignalBlock block;
  gSaved = saved;
  gNormalRestore = restore;
  gWinchFd = winchFd;
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < gSignalCount; ++i) {
    sigaction(gRestoreSignals[i], nullptr, &gPrevious[i]);
    if (gPrevious[i].sa_handler == SIG_IGN) continue;  // nohup and the like
    sigaction(gRestoreSignals[i], &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int i = 0; i < kIgnoredCount; ++i) {
    sigaction(kIgnoredSignals[i], &ignore, &gPreviousIgnored[i]);
  }
  struct sigaction winch {};
  winch.sa_handler = OnWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &gPreviousWinch);
  gStopAction = {};
  gStopAction.sa_handler = OnStop;
  gStopAction.sa_flags = SA_RESTART;
  sigemptyset(&gStopAction.sa_mask);
  for (int sig : kStopSignals) sigaddset(&gStopAction.sa_mask, sig);
  sigaddset(&gStopAction.sa_mask, SIGWINCH);
  for (int i = 0; i < kStopCount; ++i) {
    sigaction(kStopSignals[i], nullptr, &gPreviousStop[i]);
    if (gPreviousStop[i].sa_handler == SIG_IGN) continue;  // a shell without job control
    sigaction(kStopSignals[i], &gStopAction, nullptr);
  }
  gLeft = 0;
  gContinued = 0;
  gPreviousTerminate = std::set_terminate(OnTerminate);
  if (!gAtExitRegistered) {
    gAtExitRegistered = std::atexit(OnExit) == 0;
  }
  gInstalled = true;
  gActive = 1;
}

void RemoveGuard() {
  if (!gInstalled) return;
  SignalBlock block;
  gActive = 0;
  for (int i = 0; i < gSignalCount; ++i) sigaction(gRestoreSignals[i], &gPrevious[i], nullptr);
  // The next program (a hand-over) starts with the dispositions this one was given.
  for (int i = 0; i < kIgnoredCount; ++i) {
    sigaction(kIgnoredSignals[i], &gPreviousIgnored[i], nullptr);
  }
  sigaction(SIGWINCH, &gPreviousWinch, nullptr);
  for (int i = 0; i < kStopCount; ++i) sigaction(kStopSignals[i], &gPreviousStop[i], nullptr);
  std::set_terminate(gPreviousTerminate);
  gNormalRestore = nullptr;
  gWinchFd = -1;
  gRestore.length = 0;
  gShapeReset.length = 0;
  gInstalled = false;
}

void SetRestoreBytes(std::string_view bytes) { Store(gRestore, bytes); }

void SetShapeResetBytes(std::string_view bytes) { Store(gShapeReset, bytes); }

bool TakeContinued() {
  if (gContinued == 0) return false;
  gContinued = 0;
  return true;
}

}  // namespace brightpost::terminal
