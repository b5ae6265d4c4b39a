/*
 * Carries out file operations on the local disk with POSIX calls. The methods that take a name
 * first resolve it against the root, matching letter case through the resolver, while OpenFile
 * uses its path exactly as given. An opened file owns its descriptor and reports errors through
 * return values, whereas opening, removing, renaming and flushing a folder throw FileError with
 * the errno of the failed call.
 */
#include "common/files/local_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/files/descriptor.h"

namespace brightpost {

namespace {

// A file of the local disk: one descriptor, closed with the object.
class LocalFile final : public File {
 public:
  explicit LocalFile(FdGuard fd) : fd_(std::move(fd)) {}

  ssize_t ReadAt(std::uint8_t* data, std::size_t size, std::int64_t offset) override {
    return posix::ReadAt(fd_.get(), data, size, offset);
  }
  ssize_t WriteAt(const std::uint8_t* data, std::size_t size, std::int64_t offset) override {
    return posix::WriteAt(fd_.get(), data, size, offset);
  }
  int Lock(bool exclusive) override { return posix::Lock(fd_.get(), exclusive); }
  int LockRange(std::int64_t offset, std::int64_t length, LockKind kind) override {
    // Any kind other than read or write releases the range.
    const short type = kind == LockKind::kRead    ? F_RDLCK
                       : kind == LockKind::kWrite ? F_WRLCK
                                                  : F_UNLCK;
    return posix::LockRange(fd_.get(), offset, length, type);
  }
  std::int64_t Size() override {
    struct stat st;
    // A failure gives -1, which no real size can be, and leaves the cause in errno.
    if (::fstat(fd_.get(), &st) != 0) return -1;
    return st.st_size;
  }
  int Resize(std::int64_t length) override { return posix::Truncate(fd_.get(), length); }
  int Sync() override { return posix::Sync(fd_.get()); }
  int Identify(FileIdentity& identity) override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return errno;
    // Device and inode together identify the file itself, so two hard links to it compare equal.
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
  }
  int KernelDescriptor() const override { return fd_.get(); }

 private:
  FdGuard fd_;
};

}  // namespace

LocalFileSystem::LocalFileSystem(std::string root) : root_(std::move(root)) {
  // Resolution leaves a root of "." off the path: "A.DAT" stays "A.DAT", while under "DATA" it
  // becomes "DATA/A.DAT".
  if (root_.empty()) root_ = ".";
}

std::string LocalFileSystem::Resolve(std::string_view name) const {
  return resolver_.Resolve(root_, name);
}

// The check does not follow links, so a dangling link counts as existing.
bool LocalFileSystem::Exists(std::string_view name) const { return PathExists(Resolve(name)); }

bool LocalFileSystem::IsDirectory(std::string_view name) const {
  struct stat st;
  return ::stat(Resolve(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<File> LocalFileSystem::OpenFile(const std::string& path, Access access) const {
  FdGuard fd;
  switch (access) {
    case Access::kRead:
      fd = posix::Open(path, O_RDONLY);
      break;
    case Access::kReadWrite:
      // The open goes through the resolver because a new file changes the folder, which would make
      // its remembered listing stale.
      fd = resolver_.Creating(path, [&] { return posix::Open(path, O_RDWR | O_CREAT); });
      break;
    case Access::kUpdate:
      // Non-blocking, so that a FIFO in the way is not waited on; refused below.
      fd = posix::Open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
      break;
    // O_EXCL makes the open fail if the name is already taken, even by a link.
    case Access::kCreateNew:
      fd = resolver_.Creating(
          path, [&] { return posix::Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW); });
      break;
  }
  if (!fd.valid()) throw FileError(path, errno, "cannot open");
  if (access == Access::kUpdate) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw FileError(path, errno, "cannot open");
    // fstat succeeded, so errno holds no cause here and EINVAL is given instead.
    if (!S_ISREG(st.st_mode)) throw FileError(path, EINVAL, "not a regular file:");
    // Only the open needed O_NONBLOCK; it is cleared while the other status flags are kept.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      throw FileError(path, errno, "cannot open");
    }
  }
  return std::make_unique<LocalFile>(std::move(fd));
}

void LocalFileSystem::Remove(std::string_view name) const {
  const std::string path = Resolve(name);
  if (::unlink(path.c_str()) != 0) throw FileError(path, errno, "cannot remove");
}

void LocalFileSystem::Rename(std::string_view from, std::string_view to) const {
  const std::string source = Resolve(from);
  // The target is matched ignoring case too, so an existing "a.dat" is what a rename to "A.DAT"
  // replaces.
  const std::string target = Resolve(to);
  if (::rename(source.c_str(), target.c_str()) != 0) {
    throw FileError(target, errno, "cannot rename " + source + " to");
  }
}

void LocalFileSystem::SyncFolder(std::string_view name) const {
  const std::string path = Resolve(name);
  const std::size_t slash = path.rfind('/');
  // The parent is flushed, not the named file: "LISTS/A.DAT" gives "LISTS", "/A.DAT" gives "/" and
  // "A.DAT" gives ".".
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const FdGuard fd = posix::Open(folder, O_RDONLY | O_DIRECTORY);
  if (!fd.valid()) throw FileError(folder, errno, "cannot open the folder");
  int result;
  do {
    // A signal can interrupt the flush, so EINTR repeats it.
    result = ::fsync(fd.get());
  } while (result != 0 && errno == EINTR);
  if (result != 0) throw FileError(folder, errno, "cannot flush the folder");
}

bool LocalFileSystem::IsLink(std::string_view name) const {
  struct stat st;
  // lstat looks at the link itself; stat would report on its target.
  return ::lstat(Resolve(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace brightpost
