/*
 * Replaces the running process with a program found along the search path, and comes back to the
 * caller with a message on stderr when that fails.
 */
#include "common/console/exec_launcher.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/console/program_path.h"

namespace brightpost {

int ExecLauncher::Start(const std::string& program, const std::string& self) {
  // execv discards this process's memory, so output still buffered by stdio would be lost without
  // this.
  std::fflush(nullptr);
  const std::optional<std::string> file = FindProgramOnPath(program);
  // Stays ENOENT when the search finds nothing.
  int error = ENOENT;
  if (file) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(file->c_str(), argv);  // a file without "#!" is refused (ENOEXEC), never run by sh
    error = errno;
  }
  if (error == ENOENT || error == ENOTDIR) {
    std::fprintf(stderr, "%s: cannot start %s: not found\n", self.c_str(), program.c_str());
  } else {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", self.c_str(), program.c_str(),
                 std::strerror(error));
  }
  return 0;
}

}  // namespace brightpost
