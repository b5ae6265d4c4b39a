#pragma once
// Record files: random-access files of fixed-length records opened shared or locked,
// read in order a record at a time over large blocks (RecordScanner) and appended
// through a large buffer (RecordAppender).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/files/block_reader.h"
#include "common/files/file.h"
#include "common/files/file_error.h"

namespace brightpost {

enum class OpenMode {
  kShared,  // read lock: never refused because of another reader
  kLocked,  // write lock: refused while any other open holds the file
};

class RecordFile;

// A lock on some bytes of an open record file (see RecordFile::LockBytes), released when
// destroyed or by Release. Move-only; it must not outlive its file.
class RangeLock {
 public:
  RangeLock() = default;
  RangeLock(RangeLock&& other) noexcept;
  RangeLock& operator=(RangeLock&& other) noexcept;
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  ~RangeLock() { Release(); }
  bool held() const { return file_ != nullptr; }
  // Drops the lock (errors swallowed: a lock that cannot be dropped goes with the open).
  void Release();

 private:
  friend class RecordFile;
  RangeLock(File* file, std::int64_t offset, std::int64_t length)
      : file_(file), offset_(offset), length_(length) {}
  File* file_ = nullptr;
  std::int64_t offset_ = 0;
  std::int64_t length_ = 0;
};

// A random-access file of fixed-length records numbered from 1. Move-only;
// closing (destruction) releases its lock. Every write is one system call.
// From several threads at once: Read, ReadBlock and RecordCount, any number of them;
// Write and WriteBlock of records that no other call uses at the time, inside the file;
// Sync and StartWriteBack. Appending, TruncateTo, Close and moving run alone, on the
// thread that owns the file (docs/parallel.md).
class RecordFile {
 public:
  RecordFile(RecordFile&&) noexcept = default;
  RecordFile& operator=(RecordFile&&) noexcept = default;
  ~RecordFile() = default;

  std::size_t recordLength() const { return recordLength_; }
  const std::string& path() const { return path_; }
  // File length / record length, integer part (a partial tail is never read).
  std::int64_t RecordCount() const;
  // Reads record n (1..RecordCount()) into out (recordLength bytes). Throws FileError.
  void Read(std::int64_t n, std::span<std::uint8_t> out) const;
  // Writes record n whole (n = RecordCount() + 1 appends). Throws FileError; a short
  // write (full disk) is undone by truncating back, so no partial record stays.
  void Write(std::int64_t n, std::span<const std::uint8_t> record);
  // Writes records n, n+1, ... from `records` (a whole number of records) as Write does;
  // on a failure the file is cut back to its length before the call when the write
  // extended it. A failed write inside the existing records may leave them part-written.
  void WriteBlock(std::int64_t n, std::span<const std::uint8_t> records);
  // Cuts the file to its first `count` records (also drops a partial tail). Throws FileError.
  void TruncateTo(std::int64_t count);
  // Reads `count` records starting at n into out (count * recordLength bytes) with one
  // system call; returns how many whole records were read.
  std::int64_t ReadBlock(std::int64_t n, std::int64_t count, std::span<std::uint8_t> out) const;
  // Returns once every byte written so far is on the disk (fdatasync). Throws FileError.
  void Sync();
  // Starts writing the file's changed bytes to the disk without waiting (a later Sync is
  // then short). Errors are left for Sync to report.
  void StartWriteBack();
  void Close();

  // Locks `length` bytes from `offset` (length 0: to the end, however long the file
  // grows) of a file opened without a lock (FileSystem::OpenRecordsUnlocked), without
  // waiting: shared takes a read lock, locked a write lock. Throws FileInUseError when
  // another open holds a conflicting lock on any of the bytes (a whole-file lock of the
  // other programs conflicts with every range), FileError on other failures. Locks of
  // this open on overlapping bytes merge: releasing one range releases those bytes.
  RangeLock LockBytes(std::int64_t offset, std::int64_t length, OpenMode mode);
  // The bytes of records first .. first + count - 1 (which need not exist yet).
  RangeLock LockRecords(std::int64_t first, std::int64_t count, OpenMode mode);

 private:
  friend class FileSystem;
  friend class RecordMap;  // maps the file through its descriptor
  RecordFile(std::unique_ptr<File> file, std::string path, std::size_t recordLength);
  File& Open() const;  // the file, or FileError once closed
  std::unique_ptr<File> file_;
  std::string path_;
  std::size_t recordLength_ = 0;
};

// Reads the records of a RecordFile in order, one at a time, in large blocks.
class RecordScanner {
 public:
  explicit RecordScanner(const RecordFile& file, std::int64_t first = 1,
                         std::size_t blockBytes = 1 << 20);
  // The next record, or an empty span at the end. Valid until the next call.
  std::span<const std::uint8_t> Next();
  std::int64_t recordNumber() const { return number_; }  // number of the record Next() returned

 private:
  BlockReader reader_;
  RecordBlock block_;
  std::int64_t number_ = 0;
};

// Appends records through a large buffer; Flush() or destruction writes them out.
class RecordAppender {
 public:
  explicit RecordAppender(RecordFile& file, std::size_t bufferBytes = 1 << 20);
  ~RecordAppender();  // flushes; errors on this path are swallowed, call Flush() to see them
  void Append(std::span<const std::uint8_t> record);
  void Flush();  // throws FileError; a short write leaves no partial record
                 // (on failure none of the records buffered since the last flush are kept)

 private:
  RecordFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t capacity_;
};

}  // namespace brightpost
