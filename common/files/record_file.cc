/*
 * Turns record numbers into byte ranges for reading, writing and locking, and raises failures of
 * the underlying file as FileError. Record n starts at byte (n - 1) * record length, and a partial
 * tail does not count as a record. The scanner hands out records from blocks it reads in turn,
 * while the appender gathers records and passes them to WriteBlock in one piece. Range locks,
 * scanners and appenders refer to the open file without owning it.
 */
#include "common/files/record_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/files/background_write_back.h"

namespace brightpost {

// ---- RecordFile ----

RecordFile::RecordFile(std::unique_ptr<File> file, std::string path, std::size_t recordLength)
    : file_(std::move(file)), path_(std::move(path)), recordLength_(recordLength) {}

// The methods that touch the file get it here, so use after Close() or after being moved from
// throws EBADF instead of following a null pointer.
File& RecordFile::Open() const {
  if (file_ == nullptr) throw FileError(path_, EBADF, "cannot use");
  return *file_;
}

void RecordFile::Close() { file_.reset(); }

RangeLock RecordFile::LockBytes(std::int64_t offset, std::int64_t length, OpenMode mode) {
  if (offset < 0 || length < 0) throw FileError(path_, EINVAL, "cannot lock a range of");
  File& file = Open();
  const int error = file.LockRange(offset, length,
                                   mode == OpenMode::kLocked ? LockKind::kWrite : LockKind::kRead);
  // POSIX lets a refused lock report either of these codes, so both mean that another holder is in
  // the way.
  if (error == EAGAIN || error == EACCES) throw FileInUseError(path_);
  if (error != 0) throw FileError(path_, error, "cannot lock a range of");
  // The lock points at the File itself, not at this object, so it survives a move of the
  // RecordFile but not its Close().
  return RangeLock(&file, offset, length);
}

RangeLock RecordFile::LockRecords(std::int64_t first, std::int64_t count, OpenMode mode) {
  // A count of 0 must be refused here: as a byte length, 0 would lock through to the end of the
  // file.
  if (first < 1 || count < 1) {
    throw FileError(path_, EINVAL, "cannot lock record " + std::to_string(first) + " of");
  }
  const auto length = static_cast<std::int64_t>(recordLength_);
  // With 100-byte records, first 3 and count 2 lock 200 bytes from offset 200.
  return LockBytes((first - 1) * length, count * length, mode);
}

// ---- RangeLock ----

RangeLock::RangeLock(RangeLock&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), offset_(other.offset_), length_(other.length_) {}

RangeLock& RangeLock::operator=(RangeLock&& other) noexcept {
  // Without this test, a self-move would release the very lock it is meant to keep.
  if (this != &other) {
    Release();
    file_ = std::exchange(other.file_, nullptr);
    offset_ = other.offset_;
    length_ = other.length_;
  }
  return *this;
}

void RangeLock::Release() {
  // Null after a release or a move, so the destructor does not unlock the range a second time.
  if (file_ == nullptr) return;
  file_->LockRange(offset_, length_, LockKind::kRelease);
  file_ = nullptr;
}

std::int64_t RecordFile::RecordCount() const {
  return SizeOf(Open(), path_) / static_cast<std::int64_t>(recordLength_);
}

void RecordFile::Read(std::int64_t n, std::span<std::uint8_t> out) const {
  if (out.size() < recordLength_) throw FileError(path_, EINVAL, "record buffer too small for");
  if (n < 1) throw FileError(path_, EINVAL, "no record " + std::to_string(n) + " in");
  const ssize_t got = ReadUpTo(Open(), out.data(), recordLength_,
                               (n - 1) * static_cast<std::int64_t>(recordLength_));
  if (got < 0) throw FileError(path_, errno, "cannot read record " + std::to_string(n) + " of");
  // A short read means that n lies past the last whole record. No system call failed, hence the
  // error code 0.
  if (static_cast<std::size_t>(got) != recordLength_) {
    throw FileError(path_, 0, "no record " + std::to_string(n) + " in");
  }
}

void RecordFile::Write(std::int64_t n, std::span<const std::uint8_t> record) {
  if (record.size() < recordLength_) throw FileError(path_, EINVAL, "record too short for");
  // Cut to one record because WriteBlock takes whole records: of a 120-byte buffer for 100-byte
  // records, the first 100 bytes are written.
  WriteBlock(n, record.first(recordLength_));
}

void RecordFile::WriteBlock(std::int64_t n, std::span<const std::uint8_t> records) {
  if (n < 1 || records.size() % recordLength_ != 0) {
    throw FileError(path_, EINVAL, "cannot write record " + std::to_string(n) + " of");
  }
  if (records.empty()) return;
  const std::int64_t offset = (n - 1) * static_cast<std::int64_t>(recordLength_);
  File& file = Open();
  // Taken before the write, since after a failure the file may already have grown.
  const std::int64_t lengthBefore = SizeOf(file, path_);
  const int error = WriteAll(file, records.data(), records.size(), offset);
  if (error == 0) return;
  // Take back what the failed write added, so the file ends on its last whole record.
  if (offset + static_cast<std::int64_t>(records.size()) > lengthBefore) {
    // If 300 bytes written at the end of a 1000-byte file stop after 150, the file goes back to
    // 1000 bytes. A failed write that lay within the old length skips this cut.
    file.Resize(lengthBefore);
  }
  throw FileError(path_, error, "cannot write record " + std::to_string(n) + " of");
}

void RecordFile::TruncateTo(std::int64_t count) {
  ResizeTo(Open(), std::max<std::int64_t>(count, 0) * static_cast<std::int64_t>(recordLength_),
           path_);
}

std::int64_t RecordFile::ReadBlock(std::int64_t n, std::int64_t count,
                                   std::span<std::uint8_t> out) const {
  if (n < 1 || count <= 0) return 0;
  // Limited by both the count and the whole records that fit in `out`: a 250-byte buffer takes two
  // 100-byte records.
  const std::size_t wanted = std::min(static_cast<std::size_t>(count) * recordLength_,
                                      out.size() / recordLength_ * recordLength_);
  const ssize_t got =
      ReadUpTo(Open(), out.data(), wanted, (n - 1) * static_cast<std::int64_t>(recordLength_));
  if (got < 0) throw FileError(path_, errno, "cannot read record " + std::to_string(n) + " of");
  return static_cast<std::int64_t>(static_cast<std::size_t>(got) / recordLength_);
}

void RecordFile::Sync() {
  const int error = Open().Sync();
  if (error != 0) throw FileError(path_, error, "cannot flush");
}

// The call is qualified because this member hides the namespace function of the same name.
void RecordFile::StartWriteBack() {
  // Whole file (length 0); only the pages written since the last flush have work to do.
  // A file without a descriptor of its own (the test wrapper) has nothing to start.
  brightpost::StartWriteBack(Open().KernelDescriptor());
}

// ---- RecordScanner ----

RecordScanner::RecordScanner(const RecordFile& file, std::int64_t first, std::size_t blockBytes)
    : reader_(file,
              static_cast<std::int64_t>(std::max<std::size_t>(blockBytes / file.recordLength(), 1)),
              ReadDirection::kForward, std::max<std::int64_t>(first, 1)) {}

std::span<const std::uint8_t> RecordScanner::Next() {
  // The block starts out empty, so the first call reads one. After block 11..20, the call that
  // follows record 20 fetches the next block.
  if (block_.empty() || number_ >= block_.last()) {
    block_ = reader_.Next();
    // number_ is left alone here, so recordNumber() still gives the last record returned.
    if (block_.empty()) return {};
    number_ = block_.first;
  } else {
    ++number_;
  }
  return block_.Record(number_);
}

// ---- RecordAppender ----

RecordAppender::RecordAppender(RecordFile& file, std::size_t bufferBytes)
    : file_(file),
      capacity_(std::max<std::size_t>(bufferBytes / file.recordLength(), 1) * file.recordLength()) {
  // The capacity is a whole number of records, at least one: 1048576 bytes of 100-byte records
  // become 1048500.
  buffer_.reserve(capacity_);
}

RecordAppender::~RecordAppender() {
  try {
    Flush();
  } catch (const FileError&) {
    // Documented: call Flush() to see the error.
  }
}

void RecordAppender::Append(std::span<const std::uint8_t> record) {
  const std::size_t length = file_.recordLength();
  if (record.size() < length) throw FileError(file_.path(), EINVAL, "record too short for");
  // Flushing before the insert keeps the buffer within its capacity, and an emptied buffer has
  // room for at least one record.
  if (buffer_.size() + length > capacity_) Flush();
  buffer_.insert(buffer_.end(), record.begin(),
                 record.begin() + static_cast<std::ptrdiff_t>(length));
}

void RecordAppender::Flush() {
  if (buffer_.empty()) return;
  std::vector<std::uint8_t> pending;
  pending.swap(buffer_);  // a failed flush drops its records instead of retrying them
  buffer_.reserve(capacity_);
  // The position is worked out at flush time from the whole records then in the file. With 250
  // bytes of 100-byte records the write starts at offset 200, over the partial tail. If it throws,
  // the buffer is already empty, so the destructor does not try those records again.
  file_.WriteBlock(file_.RecordCount() + 1, pending);
}

}  // namespace brightpost
