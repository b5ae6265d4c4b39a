#pragma once
// An open file as the file layer sees it: the few primitive operations that record
// files, text files and copies are built on. The real one is a descriptor of the local
// file system (LocalFileSystem); test support wraps it to fail on purpose.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace brightpost {

// Which file an open is of, to tell two opens of one file apart from two files.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class LockKind { kRead, kWrite, kRelease };

// Which calls may run at once, from several threads, on one File (every implementation
// keeps to this; docs/parallel.md has the table): ReadAt with ReadAt at any offsets;
// WriteAt with ReadAt or WriteAt on byte ranges that do not overlap; Size, Sync, Identify
// and KernelDescriptor with any of them. Resize, Lock, LockRange and closing run alone.
class File {
 public:
  virtual ~File() = default;

  // One positioned transfer, as pread/pwrite: the number of bytes moved (a read returns 0
  // at the end of the file; a write may be short), or -1 with errno set.
  virtual ssize_t ReadAt(std::uint8_t* data, std::size_t size, std::int64_t offset) = 0;
  virtual ssize_t WriteAt(const std::uint8_t* data, std::size_t size, std::int64_t offset) = 0;
  // Takes a lock on the whole file without waiting: 0, or the error (EAGAIN or EACCES when
  // another open holds a conflicting lock).
  virtual int Lock(bool exclusive) = 0;
  // Takes a read or write lock on `length` bytes from `offset` (length 0: to the end,
  // however long the file grows), or releases what this open holds there, without
  // waiting: 0, or the error (EAGAIN or EACCES when another open holds a conflicting lock
  // on any byte of the range). A whole-file lock of another open conflicts with every
  // range, and a range lock with every whole-file lock.
  virtual int LockRange(std::int64_t offset, std::int64_t length, LockKind kind) = 0;
  // The length in bytes, or -1 with errno set.
  virtual std::int64_t Size() = 0;
  // Sets the length: 0 or the error.
  virtual int Resize(std::int64_t length) = 0;
  // Returns once every byte written so far is on the disk (fdatasync): 0 or the error.
  virtual int Sync() = 0;
  // 0 or the error.
  virtual int Identify(FileIdentity& identity) = 0;
  // The descriptor the kernel may copy to or from directly, or -1 when every byte has to
  // pass through ReadAt and WriteAt.
  virtual int KernelDescriptor() const = 0;
};

// Writes all of `size` bytes at `offset`: one call in the normal case; a short write
// (disk full, signal) is continued until it completes or fails. Returns 0 or errno.
int WriteAll(File& file, const std::uint8_t* data, std::size_t size, std::int64_t offset);
// Reads up to `size` bytes at `offset`, stopping early only at the end of the file.
// Returns the number of bytes read, or -1 with errno set.
ssize_t ReadUpTo(File& file, std::uint8_t* data, std::size_t size, std::int64_t offset);
// The file's length. Throws FileError naming `path`.
std::int64_t SizeOf(File& file, const std::string& path);
// Sets the file's length; a file of that length already is left alone. Throws FileError
// naming `path`.
//
// Emptying a file is slow on ext4: a truncation to 0 marks the file to be flushed whole
// when it is closed (the file system's guard for programs that replace a file's contents
// by truncating and rewriting it), so the close waits for every block written after it.
// A file just created is empty already and is never truncated. To replace a file that
// holds data, the safe and fast way is to write the new contents into a new file beside
// it and rename that over the old one once it is complete (and synced, where a crash must
// not leave the new name empty): readers see the old file or the new one, never half of
// either, and no truncation is involved.
void ResizeTo(File& file, std::int64_t length, const std::string& path);
// Takes the lock. Throws FileInUseError when another open holds the file, else FileError.
void LockOrThrow(File& file, bool exclusive, const std::string& path);

}  // namespace brightpost
