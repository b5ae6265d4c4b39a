#pragma once
// Descriptors and locks: the POSIX calls the local files are built on. An FdGuard owns
// one descriptor and closes it on every way out; the locks are open-file-description
// locks on the whole file, taken without waiting. For the file layer's own use.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace brightpost {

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

// Opens `path` (close-on-exec, created 0666 when O_CREAT is given), EINTR retried.
// Returns an invalid guard with errno set on failure.
FdGuard Open(const std::string& path, int flags);
// Takes an open-file-description lock on the whole file without waiting. These locks
// belong to the open, not the process, so closing another descriptor of the same file
// does not drop them. Returns 0 or the error (EAGAIN or EACCES when refused).
int Lock(int fd, bool exclusive);
// The same on `length` bytes from `offset` (0 length: to the end, however long the file
// grows); `type` is F_RDLCK, F_WRLCK or F_UNLCK. Returns 0 or the error.
int LockRange(int fd, std::int64_t offset, std::int64_t length, short type);
// Sets the length of the open file, EINTR retried: 0 or the error.
int Truncate(int fd, std::int64_t length);
// fdatasync, EINTR retried: 0 or the error.
int Sync(int fd);
// One pread / pwrite, EINTR left to the caller.
ssize_t ReadAt(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset);
ssize_t WriteAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset);

}  // namespace posix

}  // namespace brightpost
