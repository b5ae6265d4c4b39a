#pragma once
// The suite's files: record files opened shared or locked (open-file-description
// locks; a lock that cannot be had at once is a refused open), buffered text
// files, whole-file copy and removal, and names resolved without regard to
// letter case. Everything is rooted at one directory (the working directory in
// the programs, a temporary directory in tests).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brightpost {

// Any failure of a file operation other than a refused open: names the file and the cause.
// what() reads "<what> <path>" followed by ": <system message>" when errorNumber is not 0.
class FileError : public std::runtime_error {
 public:
  FileError(std::string path, int errorNumber, const std::string& what);
  const std::string& path() const { return path_; }
  int errorNumber() const { return errorNumber_; }

 private:
  std::string path_;
  int errorNumber_;
};

// An open refused because another open holds a conflicting lock on the file
// (errorNumber() is 0; what() reads "file in use: <path>").
class FileInUseError : public FileError {
 public:
  explicit FileInUseError(std::string path);
};

enum class OpenMode {
  kShared,  // read lock: never refused because of another reader
  kLocked,  // write lock: refused while any other open holds the file
};

struct FaultPlan;  // test support: see common/files/fault_plan.h

// A random-access file of fixed-length records numbered from 1. Move-only;
// closing (destruction) releases its lock. Every write is one system call.
class RecordFile {
 public:
  RecordFile(RecordFile&&) noexcept;
  RecordFile& operator=(RecordFile&&) noexcept;
  ~RecordFile();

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
  void Close();

 private:
  friend class FileSystem;
  RecordFile(int fd, std::string path, std::size_t recordLength, const FaultPlan* faults);
  int fd_ = -1;
  std::string path_;
  std::size_t recordLength_ = 0;
  const FaultPlan* faults_ = nullptr;
};

// Reads the records of a RecordFile in order, in large blocks.
class RecordScanner {
 public:
  explicit RecordScanner(const RecordFile& file, std::int64_t first = 1,
                         std::size_t blockBytes = 1 << 20);
  // The next record, or an empty span at the end. Valid until the next call.
  std::span<const std::uint8_t> Next();
  std::int64_t recordNumber() const { return number_; }  // number of the record Next() returned

 private:
  const RecordFile& file_;
  std::int64_t count_;
  std::int64_t next_;
  std::int64_t number_ = 0;
  std::vector<std::uint8_t> block_;
  std::int64_t blockFirst_ = 0;
  std::int64_t blockCount_ = 0;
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

// A text file written sequentially through a buffer (merge files, exchange files).
class TextWriter {
 public:
  TextWriter(TextWriter&&) noexcept;
  ~TextWriter();  // closes; unflushed data is written, errors swallowed: call Close() to see them
  void Write(std::string_view bytes);
  void Close();  // flushes and closes; throws FileError

 private:
  friend class FileSystem;
  TextWriter(int fd, std::string path, std::int64_t offset, const FaultPlan* faults);
  void FlushBuffer();
  int fd_ = -1;
  std::string path_;
  std::string buffer_;
  std::int64_t offset_ = 0;  // where the buffer goes
  const FaultPlan* faults_ = nullptr;
};

// A text file read line by line (CR LF or LF line ends; the line end is not returned).
// A Ctrl-Z (0x1A) at the start of a line marks the end of the file, as in DOS text files.
class TextReader {
 public:
  TextReader(TextReader&&) noexcept;
  ~TextReader();
  // The next line, or nullopt at the end of the file. Throws FileError on a read error.
  std::optional<std::string> ReadLine();
  bool AtEnd();

 private:
  friend class FileSystem;
  TextReader(int fd, std::string path, const FaultPlan* faults = nullptr);
  bool Fill();  // reads more into the buffer; false at the end of the file
  int fd_ = -1;
  std::string path_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  const FaultPlan* faults_ = nullptr;
};

class FileSystem {
 public:
  // All relative names are taken relative to root (an absolute or relative directory).
  explicit FileSystem(std::string root = ".");
  const std::string& root() const { return root_; }

  // The path of `name` (relative to root, or absolute; '/' separates folders) with each
  // component resolved without regard to letter case: the exact name if it exists,
  // else the one entry equal to it ignoring case, else the name as formed. Should several
  // entries differ only in case, the first in byte order is taken.
  std::string Resolve(std::string_view name) const;
  bool Exists(std::string_view name) const;
  bool IsDirectory(std::string_view name) const;

  // Opens (creating it empty when missing) a record file read-write, close-on-exec, and
  // takes its lock without waiting. Throws FileInUseError when the lock is refused,
  // FileError on any other failure. A shared open of an existing file that may not be
  // written (a read-only installed city.mai) falls back to read-only; writes then fail.
  RecordFile OpenRecords(std::string_view name, std::size_t recordLength, OpenMode mode) const;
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
  // Removes a file. Throws FileError (a missing file is an error).
  void Remove(std::string_view name) const;

  // Test support: file operations consult the plan to fail on purpose (full disk, I/O error).
  void SetFaultPlan(const FaultPlan* plan) { faults_ = plan; }

 private:
  std::string root_;
  const FaultPlan* faults_ = nullptr;
};

}  // namespace brightpost
