// Test support, preloaded into a real program (LD_PRELOAD): kills the process inside a
// large write, as a SIGKILL that arrives while the kernel copies a write stops it at a
// page boundary. Never linked into the programs.
//
//   BP_KILL_WRITE_MIN   writes of at least this many bytes count (default 65536)
//   BP_KILL_WRITE_AT    the Nth counted write (from 1) writes a part of its bytes, a whole
//                       number of 4096-byte pages (at least one, fewer than all, chosen
//                       by BP_KILL_WRITE_SEED), and the process is killed with SIGKILL
//   BP_KILL_WRITE_BYTES when set, the killed write writes exactly this many bytes (fewer
//                       than all) instead: a small write (one record) cut inside
//   BP_KILL_WRITE_LOG   a file to which every counted write appends "N SIZE PATH", and
//                       the kill "kill N PART/SIZE PATH"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback : std::strtol(text, nullptr, 10);
}

void Log(const char* text) {
  const char* log = std::getenv("BP_KILL_WRITE_LOG");
  if (log == nullptr || *log == '\0') return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t ignored = ::write(fd, text, std::strlen(text));
  (void)ignored;
  ::close(fd);
}

ssize_t Intercept(PwriteFunction real, int fd, const void* data, size_t size, off_t offset) {
  static long counted = 0;
  if (static_cast<long>(size) < EnvNumber("BP_KILL_WRITE_MIN", 65536)) {
    return real(fd, data, size, offset);
  }
  ++counted;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[1024] = {};
  if (::readlink(link, path, sizeof path - 1) < 0) std::strcpy(path, "?");
  char line[1200];
  if (counted != EnvNumber("BP_KILL_WRITE_AT", 0)) {
    std::snprintf(line, sizeof line, "%ld %zu %s\n", counted, size, path);
    Log(line);
    return real(fd, data, size, offset);
  }
  const size_t pages = (size - 1) / 4096;  // pages that leave at least one byte unwritten
  const unsigned long seed = static_cast<unsigned long>(EnvNumber("BP_KILL_WRITE_SEED", 1));
  const long bytes = EnvNumber("BP_KILL_WRITE_BYTES", -1);
  const size_t part = bytes >= 0 && static_cast<size_t>(bytes) < size ? static_cast<size_t>(bytes)
                      : pages == 0                                    ? 0
                                   : (1 + seed * 2654435761UL % pages) * 4096;
  std::snprintf(line, sizeof line, "kill %ld %zu/%zu %s\n", counted, part, size, path);
  Log(line);
  size_t done = 0;
  while (done < part) {
    const ssize_t wrote = real(fd, static_cast<const char*>(data) + done, part - done,
                               offset + static_cast<off_t>(done));
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  ::raise(SIGKILL);
  return -1;
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static const auto kReal = reinterpret_cast<PwriteFunction>(::dlsym(RTLD_NEXT, "pwrite"));
  return Intercept(kReal, fd, data, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  static const auto kReal = reinterpret_cast<PwriteFunction>(::dlsym(RTLD_NEXT, "pwrite64"));
  return Intercept(kReal, fd, data, size, offset);
}
