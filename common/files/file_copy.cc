/*
 * Copies in two stages that share one pair of offsets: the kernel loop advances them, and the
 * block loop starts from wherever they stand.
 */
#include "common/files/file_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/files/file_error.h"

namespace brightpost {

void CopyWholeFile(File& in, const std::string& source, File& out, const std::string& target) {
  const auto fail = [&](const std::string& path, int error, const std::string& what) {
    // The error arrives by value, taken from errno before this Resize can overwrite it.
    out.Resize(0);
    throw FileError(path, error, what);
  };
  loff_t inOffset = 0;
  loff_t outOffset = 0;
  const int inFd = in.KernelDescriptor();
  const int outFd = out.KernelDescriptor();
  // The kernel's copy (reflink or in-kernel) unless a file has to see the bytes.
  bool kernelCopy = inFd >= 0 && outFd >= 0;
  while (kernelCopy) {
    // Given pointers to the offsets, the call advances them and leaves the descriptors' own
    // positions alone.
    const ssize_t copied = ::copy_file_range(inFd, &inOffset, outFd, &outOffset, 1 << 30, 0);
    if (copied == 0) return;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF) {
      kernelCopy = false;  // carry on with plain reads and writes from where it stopped
      break;
    }
    fail(target, errno, "cannot copy " + source + " to");
  }
  std::vector<std::uint8_t> block(1 << 20);
  // A short block does not end the copy: 2.5 MiB from offset 0 moves as 1, 1 and 0.5 MiB, and the
  // fourth read, getting 0, returns.
  for (;;) {
    const ssize_t got = ReadUpTo(in, block.data(), block.size(), inOffset);
    if (got < 0) fail(source, errno, "cannot read");
    if (got == 0) return;
    const int error = WriteAll(out, block.data(), static_cast<std::size_t>(got), outOffset);
    if (error != 0) fail(target, error, "cannot write");
    inOffset += got;
    outOffset += got;
  }
}

}  // namespace brightpost
