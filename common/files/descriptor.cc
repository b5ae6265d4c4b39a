#include "common/files/descriptor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/files/fault_plan.h"
#include "common/files/file_error.h"

namespace brightpost {

void FdGuard::Reset(int fd) {
  // The descriptor is gone after close even on EINTR (Linux), so it is not retried.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace posix {

namespace {

// pread/pwrite through the fault plan. A write that crosses the plan's limit is cut
// short there, as a disk that fills up does; the next one fails outright.
ssize_t PlannedWrite(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset,
                     const FaultPlan* plan) {
  if (plan != nullptr && plan->writeLimit >= 0) {
    const std::int64_t room = plan->writeLimit - plan->bytesWritten;
    if (plan->killAtWriteLimit && room < static_cast<std::int64_t>(size)) {
      std::size_t done = 0;
      while (static_cast<std::int64_t>(done) < room) {
        const ssize_t part = ::pwrite(fd, data + done, static_cast<std::size_t>(room) - done,
                                      offset + static_cast<std::int64_t>(done));
        if (part <= 0) break;
        done += static_cast<std::size_t>(part);
      }
      ::raise(SIGKILL);
    }
    if (room <= 0) {
      errno = plan->writeError;
      return -1;
    }
    size = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(size)));
  }
  const ssize_t written = ::pwrite(fd, data, size, offset);
  if (written > 0 && plan != nullptr) plan->bytesWritten += written;
  return written;
}

ssize_t PlannedRead(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset,
                    const FaultPlan* plan) {
  if (plan != nullptr && plan->readLimit >= 0) {
    const std::int64_t room = plan->readLimit - plan->bytesRead;
    if (room <= 0) {
      errno = plan->readError;
      return -1;
    }
    size = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(size)));
  }
  const ssize_t got = ::pread(fd, data, size, offset);
  if (got > 0 && plan != nullptr) plan->bytesRead += got;
  return got;
}

}  // namespace

FdGuard Open(const std::string& path, int flags, const FaultPlan* plan) {
  if (plan != nullptr && plan->openError != 0) {
    errno = plan->openError;
    return FdGuard();
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return FdGuard(fd);
}

void Lock(int fd, bool exclusive, const std::string& path, const FaultPlan* plan) {
  if (plan != nullptr && plan->refuseLocks > 0) {
    --plan->refuseLocks;
    throw FileInUseError(path);
  }
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  const int error = errno;
  if (error == EAGAIN || error == EACCES) throw FileInUseError(path);
  throw FileError(path, error, "cannot lock");
}

FdGuard OpenLocked(const std::string& path, int flags, bool exclusive, const FaultPlan* plan) {
  FdGuard fd = Open(path, flags, plan);
  if (!fd.valid()) throw FileError(path, errno, "cannot open");
  Lock(fd.get(), exclusive, path, plan);
  return fd;
}

std::int64_t Size(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw FileError(path, errno, "cannot examine");
  return st.st_size;
}

void Truncate(int fd, std::int64_t length, const std::string& path) {
  int result;
  do {
    result = ::ftruncate(fd, length);
  } while (result != 0 && errno == EINTR);
  if (result != 0) throw FileError(path, errno, "cannot set the length of");
}

void TruncateQuietly(int fd, std::int64_t length) {
  while (::ftruncate(fd, length) != 0 && errno == EINTR) {
  }
}

int WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset,
             const FaultPlan* plan) {
  while (size > 0) {
    const ssize_t written = PlannedWrite(fd, data, size, offset, plan);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return 0;
}

ssize_t ReadUpTo(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset,
                 const FaultPlan* plan) {
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = PlannedRead(fd, data + total, size - total,
                                    offset + static_cast<std::int64_t>(total), plan);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

ssize_t ReadSome(int fd, char* data, std::size_t size, const FaultPlan* plan) {
  if (plan != nullptr && plan->readLimit >= 0) {
    const std::int64_t room = plan->readLimit - plan->bytesRead;
    if (room <= 0) {
      errno = plan->readError;
      return -1;
    }
    size = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(size)));
  }
  ssize_t got;
  do {
    got = ::read(fd, data, size);
  } while (got < 0 && errno == EINTR);
  if (got > 0 && plan != nullptr) plan->bytesRead += got;
  return got;
}

}  // namespace posix

}  // namespace brightpost
