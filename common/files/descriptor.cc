/*
 * Thin wrappers over the system calls. Opening, locking, resizing and flushing repeat a call that
 * a signal interrupted; the last three turn failure into a returned errno, while the positioned
 * transfers pass back the raw count or -1.
 */
#include "common/files/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brightpost {

void FdGuard::Reset(int fd) {
  // The descriptor is gone after close even on EINTR (Linux), so it is not retried.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace posix {

FdGuard Open(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  // On failure `fd` is -1, and wrapping it makes no system call, so errno still holds the error
  // from open.
  return FdGuard(fd);
}

int Lock(int fd, bool exclusive) {
  return LockRange(fd, 0, 0, exclusive ? F_WRLCK : F_RDLCK);  // 0: to the end, however long
}

int LockRange(int fd, std::int64_t offset, std::int64_t length, short type) {
  // The braces zero l_pid as well, which the kernel requires for open-file-description locks;
  // otherwise it answers EINVAL.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int Truncate(int fd, std::int64_t length) {
  int result;
  do {
    result = ::ftruncate(fd, length);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int Sync(int fd) {
  int result;
  do {
    result = ::fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

ssize_t ReadAt(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset) {
  return ::pread(fd, data, size, offset);
}

ssize_t WriteAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  return ::pwrite(fd, data, size, offset);
}

}  // namespace posix

}  // namespace brightpost
