#pragma once
// Descriptors and locks: the POSIX calls the file types are built on. An FdGuard owns
// one descriptor and closes it on every way out; the locks are open-file-description
// locks on the whole file, taken without waiting. For the file layer's own use.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace brightpost {

struct FaultPlan;  // test support: see common/files/fault_plan.h

// Owns a descriptor (or none, -1) and closes it when destroyed, reset or moved onto.
class FdGuard {
 public:
  FdGuard() = default;
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(FdGuard&& other) noexcept : fd_(other.Release()) {}
  FdGuard& operator=(FdGuard&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and takes `fd` instead.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

namespace posix {

// Opens `path` (close-on-exec, created 0666 when O_CREAT is given), EINTR retried, through
// the fault plan. Returns an invalid guard with errno set on failure.
FdGuard Open(const std::string& path, int flags, const FaultPlan* plan);
// Takes an open-file-description lock on the whole file without waiting. These locks
// belong to the open, not the process, so closing another descriptor of the same file
// does not drop them. Throws FileInUseError when refused, FileError on another failure.
void Lock(int fd, bool exclusive, const std::string& path, const FaultPlan* plan);
// Opens `path` with `flags` and locks it. Throws FileError / FileInUseError.
FdGuard OpenLocked(const std::string& path, int flags, bool exclusive, const FaultPlan* plan);
// The length of the open file. Throws FileError.
std::int64_t Size(int fd, const std::string& path);
// Sets the length of the open file. Throws FileError.
void Truncate(int fd, std::int64_t length, const std::string& path);
// Sets the length, EINTR retried, errors ignored (for undoing a failed write).
void TruncateQuietly(int fd, std::int64_t length);

// Writes all of `size` bytes at `offset`: one call in the normal case; a short write
// (disk full, signal) is continued until it completes or fails. Returns 0 or errno.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset,
             const FaultPlan* plan);
// Reads up to `size` bytes at `offset`, stopping early only at the end of the file.
// Returns the number of bytes read, or -1 with errno set.
ssize_t ReadUpTo(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset,
                 const FaultPlan* plan);
// One sequential read at the descriptor's offset, through the plan; EINTR retried.
ssize_t ReadSome(int fd, char* data, std::size_t size, const FaultPlan* plan);

}  // namespace posix

}  // namespace brightpost
