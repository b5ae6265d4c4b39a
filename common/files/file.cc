/*
 * Builds complete transfers and path-naming exceptions on the primitives of a File: the two
 * transfer loops hand errors back as codes, while the other helpers throw them.
 */
#include "common/files/file.h"

#include <cerrno>

#include "common/files/file_error.h"

namespace brightpost {

int WriteAll(File& file, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t written = file.WriteAt(data, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that moves nothing and reports no error would repeat forever, so it ends the loop as
    // a full disk.
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return 0;
}

ssize_t ReadUpTo(File& file, std::uint8_t* data, std::size_t size, std::int64_t offset) {
  std::size_t total = 0;
  while (total < size) {
    // A short read is not the end: with 10 bytes asked and 4 got, the next call asks for 6 at
    // offset + 4, and only a return of 0 counts as the end of the file.
    const ssize_t got =
        file.ReadAt(data + total, size - total, offset + static_cast<std::int64_t>(total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

std::int64_t SizeOf(File& file, const std::string& path) {
  const std::int64_t size = file.Size();
  if (size < 0) throw FileError(path, errno, "cannot examine");
  return size;
}

void ResizeTo(File& file, std::int64_t length, const std::string& path) {
  if (SizeOf(file, path) == length) return;
  const int error = file.Resize(length);
  if (error != 0) throw FileError(path, error, "cannot set the length of");
}

void LockOrThrow(File& file, bool exclusive, const std::string& path) {
  const int error = file.Lock(exclusive);
  if (error == 0) return;
  if (error == EAGAIN || error == EACCES) throw FileInUseError(path);
  throw FileError(path, error, "cannot lock");
}

}  // namespace brightpost
