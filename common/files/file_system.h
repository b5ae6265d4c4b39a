#pragma once
// The suite's files, everything rooted at one directory (the working directory in the
// programs, a temporary directory in tests): record files opened shared or locked
// (open-file-description locks; a lock that cannot be had at once is a refused open),
// buffered text files, whole-file copy and removal, and names resolved without regard
// to letter case.
//
// FileSystem is the seam every program is given: a few primitives (resolving names,
// opening a File, removing) that an implementation provides, and the suite's operations
// built on them. LocalFileSystem (local_file_system.h) is the real one; test support
// wraps it to fail chosen operations.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/files/file.h"
#include "common/files/file_error.h"
#include "common/files/record_file.h"
#include "common/files/text_file.h"

namespace brightpost {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // ---- the primitives ----

  // The directory relative names are taken from.
  virtual const std::string& root() const = 0;
  // The path of `name` (relative to root, or absolute; '/' separates folders) with each
  // component resolved without regard to letter case: the exact name if it exists,
  // else the one entry equal to it ignoring case, else the name as formed. Should several
  // entries differ only in case, the first in byte order is taken.
  virtual std::string Resolve(std::string_view name) const = 0;
  virtual bool Exists(std::string_view name) const = 0;
  virtual bool IsDirectory(std::string_view name) const = 0;
  enum class Access {
    kRead,       // an existing file, read only
    kReadWrite,  // read and write, created empty when missing
    kUpdate,     // an existing regular file, read and write, never through a symbolic link
    kCreateNew,  // a new file, read and write, made here: never through a symbolic link nor
                 // over a name that is taken (EEXIST)
  };
  // Opens a resolved path, close-on-exec, without a lock. Throws FileError ("cannot
  // open", with the system's error).
  virtual std::unique_ptr<File> OpenFile(const std::string& path, Access access) const = 0;
  // Removes a file. Throws FileError (a missing file is an error).
  virtual void Remove(std::string_view name) const = 0;
  // Gives the file `from` the name `to` in one step, replacing what `to` named (a link
  // there is replaced, not followed): readers see the old file or the new one. Both names
  // are resolved. Throws FileError.
  virtual void Rename(std::string_view from, std::string_view to) const = 0;
  // Returns once the folder holding `name` is on the disk, so that a file created,
  // removed or renamed there stays so after a power loss. Throws FileError.
  virtual void SyncFolder(std::string_view name) const = 0;
  // Whether `name` is a symbolic link (resolved; the link itself, not what it names).
  virtual bool IsLink(std::string_view name) const = 0;

  // ---- the suite's operations ----

  // Opens (creating it empty when missing) a record file read-write and takes its lock
  // without waiting. Throws FileInUseError when the lock is refused, FileError on any
  // other failure. A shared open of an existing file that may not be written (a
  // read-only installed city.mai) falls back to read-only; writes then fail.
  RecordFile OpenRecords(std::string_view name, std::size_t recordLength, OpenMode mode) const;
  // Opens `name` with `access` (kUpdate or kCreateNew: never through a symbolic link) as a
  // record file and takes its write lock without waiting. Throws FileInUseError when the
  // lock is refused, FileError otherwise (ELOOP for a link, EEXIST for a name taken).
  RecordFile OpenRecordsLocked(std::string_view name, std::size_t recordLength,
                               Access access) const;
  // Opens (creating it empty when missing) a record file read-write without taking a
  // lock, for a program that locks only the records it writes, for the moment it writes
  // them (RecordFile::LockRecords, LockBytes). Throws FileError.
  RecordFile OpenRecordsUnlocked(std::string_view name, std::size_t recordLength) const;
  // Creates or empties a text file for writing: the write lock is taken before the file
  // is emptied, so a file held elsewhere is refused (FileInUseError) and left intact.
  TextWriter CreateText(std::string_view name) const;
  // Opens a text file for appending (created when missing), locked as CreateText.
  TextWriter AppendText(std::string_view name) const;
  // Opens an existing text file for reading under a read lock (FileInUseError while
  // another open holds it locked). Throws FileError when it is missing.
  TextReader OpenText(std::string_view name) const;
  // Copies a whole file, replacing the target (the platform's fastest copy). The source is
  // read under a read lock, the target locked before it is emptied (FileInUseError when
  // either is held). Copying a file onto itself is refused. Throws FileError; a failed
  // copy leaves the target empty.
  void CopyFile(std::string_view from, std::string_view to) const;
  // Returns once every byte written to the file `name` (through any open) is on the disk.
  // Throws FileError.
  void SyncFile(std::string_view name) const;

 private:
  std::unique_ptr<File> OpenLocked(const std::string& path, Access access, bool exclusive) const;
};

}  // namespace brightpost
