#include "common/terminal/terminal_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace brightpost::terminal {

namespace {

constexpr int kRestoreSignals[] = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV,
                                   SIGBUS,  SIGFPE, SIGABRT, SIGILL};
constexpr int kSignalCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];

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
struct sigaction gPrevious[kSignalCount];
struct sigaction gPreviousWinch;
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

// Restores, puts back the disposition the program had before (the default, or a
// sanitizer's reporter) and lets the signal act again: re-raised when it was sent,
// or by the faulting instruction itself, which runs again on return.
void OnSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  if (gActive) {
    gActive = 0;
    WriteAll(gRestore.data, gRestore.length);
    WriteAll(gShapeReset.data, gShapeReset.length);
    tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  }
  bool restored = false;
  for (int i = 0; i < kSignalCount; ++i) {
    if (kRestoreSignals[i] == sig) {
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
    for (int sig : kRestoreSignals) sigaddset(&set, sig);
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
  SignalBlock block;
  gSaved = saved;
  gNormalRestore = restore;
  gWinchFd = winchFd;
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kRestoreSignals[i], nullptr, &gPrevious[i]);
    if (gPrevious[i].sa_handler == SIG_IGN) continue;  // nohup and the like
    sigaction(kRestoreSignals[i], &action, nullptr);
  }
  struct sigaction winch {};
  winch.sa_handler = OnWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &gPreviousWinch);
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
  for (int i = 0; i < kSignalCount; ++i) sigaction(kRestoreSignals[i], &gPrevious[i], nullptr);
  sigaction(SIGWINCH, &gPreviousWinch, nullptr);
  std::set_terminate(gPreviousTerminate);
  gNormalRestore = nullptr;
  gWinchFd = -1;
  gRestore.length = 0;
  gShapeReset.length = 0;
  gInstalled = false;
}

void SetRestoreBytes(std::string_view bytes) { Store(gRestore, bytes); }

void SetShapeResetBytes(std::string_view bytes) { Store(gShapeReset, bytes); }

}  // namespace brightpost::terminal
