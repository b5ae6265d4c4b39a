// The system clock and the exec launcher.

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/terminal/terminal.h"

namespace brightpost {

int SystemClock::SecondsField() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // A leap second (60) would never satisfy a wait that counts 0-59.
  return local.tm_sec > 59 ? 59 : local.tm_sec;
}

std::int64_t SystemClock::MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int ExecLauncher::Start(const std::string& program, const std::string& self) {
  std::fflush(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  execvp(program.c_str(), argv);  // a PATH search; no shell ever sees the name
  int error = errno;
  if (error == ENOENT || error == ENOTDIR) {
    std::fprintf(stderr, "%s: cannot start %s: not found\n", self.c_str(), program.c_str());
  } else {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", self.c_str(), program.c_str(),
                 std::strerror(error));
  }
  return 0;
}

}  // namespace brightpost
