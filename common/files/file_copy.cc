#include "common/files/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/files/descriptor.h"
#include "common/files/file_error.h"

namespace brightpost {

void CopyWholeFile(const std::string& source, const std::string& target,
                   const FaultPlan* sourcePlan, const FaultPlan* targetPlan) {
  const FdGuard in = posix::OpenLocked(source, O_RDONLY, false, sourcePlan);
  const FdGuard out = posix::Open(target, O_RDWR | O_CREAT, targetPlan);
  if (!out.valid()) throw FileError(target, errno, "cannot open");
  struct stat inStat;
  struct stat outStat;
  if (::fstat(in.get(), &inStat) != 0) throw FileError(source, errno, "cannot examine");
  if (::fstat(out.get(), &outStat) != 0) throw FileError(target, errno, "cannot examine");
  if (inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino) {
    throw FileError(target, EINVAL, "cannot copy a file onto itself:");
  }
  posix::Lock(out.get(), true, target, targetPlan);
  posix::Truncate(out.get(), 0, target);

  const auto fail = [&](const std::string& path, int error, const std::string& what) {
    posix::TruncateQuietly(out.get(), 0);
    throw FileError(path, error, what);
  };
  loff_t inOffset = 0;
  loff_t outOffset = 0;
  // The kernel's copy (reflink or in-kernel) unless a fault plan has to see the bytes.
  bool kernelCopy = sourcePlan == nullptr && targetPlan == nullptr;
  while (kernelCopy) {
    const ssize_t copied =
        ::copy_file_range(in.get(), &inOffset, out.get(), &outOffset, 1 << 30, 0);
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
  for (;;) {
    const ssize_t got = posix::ReadUpTo(in.get(), block.data(), block.size(), inOffset, sourcePlan);
    if (got < 0) fail(source, errno, "cannot read");
    if (got == 0) return;
    const int error = posix::WriteAll(out.get(), block.data(), static_cast<std::size_t>(got),
                                      outOffset, targetPlan);
    if (error != 0) fail(target, error, "cannot write");
    inOffset += got;
    outOffset += got;
  }
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw FileError(path, errno, "cannot remove");
}

}  // namespace brightpost
