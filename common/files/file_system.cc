/*
 * Builds the suite's operations from the primitives an implementation provides. A name is resolved
 * once, the resolved path is opened and, except for unlocked opens and syncing, locked; the File
 * then moves into the record or text object returned. Nothing is remembered between calls, and
 * errors raised here carry the resolved path.
 */
#include "common/files/file_system.h"

#include <cerrno>
#include <utility>

#include "common/files/file_copy.h"

namespace brightpost {

// A refused lock throws, which destroys `file`; one that kReadWrite has just created stays behind,
// empty.
std::unique_ptr<File> FileSystem::OpenLocked(const std::string& path, Access access,
                                             bool exclusive) const {
  std::unique_ptr<File> file = OpenFile(path, access);
  LockOrThrow(*file, exclusive, path);
  return file;
}

RecordFile FileSystem::OpenRecords(std::string_view name, std::size_t recordLength,
                                   OpenMode mode) const {
  const std::string path = Resolve(name);
  // Checked before opening, so a zero length does not leave a newly created file behind.
  if (recordLength == 0) throw FileError(path, EINVAL, "no record length for");
  const bool exclusive = mode == OpenMode::kLocked;
  std::unique_ptr<File> file;
  try {
    file = OpenFile(path, Access::kReadWrite);
  } catch (const FileError& e) {
    const int error = e.errorNumber();
    // Only permission errors on a shared open lead to the second attempt: a read lock works on a
    // read-only descriptor, a write lock does not. If the file is missing and cannot be created,
    // that attempt throws its own error.
    if (exclusive || (error != EACCES && error != EROFS && error != EPERM)) throw;
    // A reader of a file it may not write (an installed dictionary) still gets it.
    file = OpenFile(path, Access::kRead);
  }
  LockOrThrow(*file, exclusive, path);
  return RecordFile(std::move(file), path, recordLength);
}

RecordFile FileSystem::OpenRecordsLocked(std::string_view name, std::size_t recordLength,
                                         Access access) const {
  const std::string path = Resolve(name);
  if (recordLength == 0) throw FileError(path, EINVAL, "no record length for");
  std::unique_ptr<File> file = OpenLocked(path, access, true);
  return RecordFile(std::move(file), path, recordLength);
}

RecordFile FileSystem::OpenRecordsUnlocked(std::string_view name, std::size_t recordLength) const {
  const std::string path = Resolve(name);
  if (recordLength == 0) throw FileError(path, EINVAL, "no record length for");
  return RecordFile(OpenFile(path, Access::kReadWrite), path, recordLength);
}

TextWriter FileSystem::CreateText(std::string_view name) const {
  const std::string path = Resolve(name);
  // Not emptied on opening: a file held elsewhere must be refused before anything of it
  // is lost.
  std::unique_ptr<File> file = OpenLocked(path, Access::kReadWrite, true);
  ResizeTo(*file, 0, path);
  return TextWriter(std::move(file), path, 0);
}

TextWriter FileSystem::AppendText(std::string_view name) const {
  const std::string path = Resolve(name);
  std::unique_ptr<File> file = OpenLocked(path, Access::kReadWrite, true);
  // Measured under the lock, so no other program that honours the locks can lengthen the file
  // between this and the first write.
  const std::int64_t length = SizeOf(*file, path);
  return TextWriter(std::move(file), path, length);
}

TextReader FileSystem::OpenText(std::string_view name) const {
  const std::string path = Resolve(name);
  return TextReader(OpenLocked(path, Access::kRead, false), path);
}

void FileSystem::CopyFile(std::string_view from, std::string_view to) const {
  const std::string source = Resolve(from);
  const std::string target = Resolve(to);
  const std::unique_ptr<File> in = OpenLocked(source, Access::kRead, false);
  // Not locked yet: if both names lead to one file, the read lock held by `in` would refuse the
  // write lock, and the caller would see "file in use" instead of the self-copy error below.
  const std::unique_ptr<File> out = OpenFile(target, Access::kReadWrite);
  FileIdentity inId;
  FileIdentity outId;
  if (const int error = in->Identify(inId); error != 0) {
    throw FileError(source, error, "cannot examine");
  }
  if (const int error = out->Identify(outId); error != 0) {
    throw FileError(target, error, "cannot examine");
  }
  if (inId == outId) throw FileError(target, EINVAL, "cannot copy a file onto itself:");
  LockOrThrow(*out, true, target);
  ResizeTo(*out, 0, target);
  CopyWholeFile(*in, source, *out, target);
}

void FileSystem::SyncFile(std::string_view name) const {
  const std::string path = Resolve(name);
  // Read access is enough, since fdatasync works on the file and not on one open's writes. No lock
  // is taken, so a file held locked can be flushed too.
  const int error = OpenFile(path, Access::kRead)->Sync();
  if (error != 0) throw FileError(path, error, "cannot flush");
}

}  // namespace brightpost
