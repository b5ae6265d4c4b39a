#include "common/console/exec_launcher.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brightpost {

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
