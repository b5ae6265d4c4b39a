#include "common/files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/files/fault_plan.h"

namespace brightpost {

namespace {

std::string Describe(const std::string& path, int errorNumber, const std::string& what) {
  std::string text = what + " " + path;
  if (errorNumber != 0) text += std::string(": ") + std::strerror(errorNumber);
  return text;
}

const FaultPlan* PlanFor(const FaultPlan* plan, const std::string& path) {
  return (plan != nullptr && plan->Applies(path)) ? plan : nullptr;
}

// pread/pwrite through the fault plan. A write that crosses the plan's limit is cut
// short there, as a disk that fills up does; the next one fails outright.
ssize_t PlannedWrite(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset,
                     const FaultPlan* plan) {
  if (plan != nullptr && plan->writeLimit >= 0) {
    const std::int64_t room = plan->writeLimit - plan->bytesWritten;
    if (plan->killAtWriteLimit && room < static_cast<std::int64_t>(size)) {
      std::size_t done = 0;
      while (static_cast<std::int64_t>(done) < room) {
        const ssize_t part = ::pwrite(fd, data + done, static_cast<std::size_t>(room) - done,
                                      offset + static_cast<std::int64_t>(done));
        if (part <= 0) break;
        done += static_cast<std::size_t>(part);
      }
      ::raise(SIGKILL);
    }
    if (room <= 0) {
      errno = plan->writeError;
      return -1;
    }
    size = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(size)));
  }
  const ssize_t written = ::pwrite(fd, data, size, offset);
  if (written > 0 && plan != nullptr) plan->bytesWritten += written;
  return written;
}

ssize_t PlannedRead(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset,
                    const FaultPlan* plan) {
  if (plan != nullptr && plan->readLimit >= 0) {
    const std::int64_t room = plan->readLimit - plan->bytesRead;
    if (room <= 0) {
      errno = plan->readError;
      return -1;
    }
    size = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(size)));
  }
  const ssize_t got = ::pread(fd, data, size, offset);
  if (got > 0 && plan != nullptr) plan->bytesRead += got;
  return got;
}

// Writes all of `size` bytes at `offset`: one call in the normal case; a short write
// (disk full, signal) is continued until it completes or fails. Returns 0 or errno.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset,
             const FaultPlan* plan) {
  while (size > 0) {
    const ssize_t written = PlannedWrite(fd, data, size, offset, plan);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return 0;
}

// Reads up to `size` bytes at `offset`, stopping early only at the end of the file.
// Returns the number of bytes read, or -1 with errno set.
ssize_t ReadUpTo(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset,
                 const FaultPlan* plan) {
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = PlannedRead(fd, data + total, size - total,
                                    offset + static_cast<std::int64_t>(total), plan);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

std::int64_t FileSize(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw FileError(path, errno, "cannot examine");
  return st.st_size;
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    // The descriptor is gone after close even on EINTR (Linux), so it is not retried.
    ::close(fd);
    fd = -1;
  }
}

int OpenFd(const std::string& path, int flags, const FaultPlan* plan) {
  if (plan != nullptr && plan->openError != 0) {
    errno = plan->openError;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes an open-file-description lock on the whole file without waiting. These locks
// belong to the open, not the process, so closing another descriptor of the same file
// does not drop them. Throws FileInUseError when refused.
void LockFd(int fd, bool exclusive, const std::string& path, const FaultPlan* plan) {
  if (plan != nullptr && plan->refuseLocks > 0) {
    --plan->refuseLocks;
    throw FileInUseError(path);
  }
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  const int error = errno;
  if (error == EAGAIN || error == EACCES) throw FileInUseError(path);
  throw FileError(path, error, "cannot lock");
}

// Sequential read at the descriptor's offset, through the plan; EINTR retried.
ssize_t ReadSome(int fd, char* data, std::size_t size, const FaultPlan* plan) {
  if (plan != nullptr && plan->readLimit >= 0) {
    const std::int64_t room = plan->readLimit - plan->bytesRead;
    if (room <= 0) {
      errno = plan->readError;
      return -1;
    }
    size = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(size)));
  }
  ssize_t got;
  do {
    got = ::read(fd, data, size);
  } while (got < 0 && errno == EINTR);
  if (got > 0 && plan != nullptr) plan->bytesRead += got;
  return got;
}

// Closes a descriptor on every way out of a scope unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() { CloseFd(fd_); }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens `path` with `flags` and locks it; the descriptor is closed again on a refusal.
int OpenLocked(const std::string& path, int flags, bool exclusive, const FaultPlan* plan) {
  const int fd = OpenFd(path, flags, plan);
  if (fd < 0) throw FileError(path, errno, "cannot open");
  try {
    LockFd(fd, exclusive, path, plan);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

void TruncateFd(int fd, std::int64_t length, const std::string& path) {
  int result;
  do {
    result = ::ftruncate(fd, length);
  } while (result != 0 && errno == EINTR);
  if (result != 0) throw FileError(path, errno, "cannot set the length of");
}

// The files layer depends on nothing but libc, so it keeps its own a-z folding.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` equal to `component` ignoring ASCII case (the first in byte order
// when there are several), or nothing.
std::optional<std::string> FindIgnoringCase(const std::string& dir, std::string_view component) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view entryName = entry->d_name;
    if (EqualIgnoringCase(entryName, component) && (!best || entryName < *best)) {
      best = std::string(entryName);
    }
  }
  ::closedir(d);
  return best;
}

}  // namespace

// ---- errors ----

FileError::FileError(std::string path, int errorNumber, const std::string& what)
    : std::runtime_error(Describe(path, errorNumber, what)),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

FileInUseError::FileInUseError(std::string path) : FileError(std::move(path), 0, "file in use:") {}

// ---- RecordFile ----

RecordFile::RecordFile(int fd, std::string path, std::size_t recordLength, const FaultPlan* faults)
    : fd_(fd), path_(std::move(path)), recordLength_(recordLength), faults_(faults) {}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      recordLength_(other.recordLength_),
      faults_(other.faults_) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    CloseFd(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    recordLength_ = other.recordLength_;
    faults_ = other.faults_;
  }
  return *this;
}

RecordFile::~RecordFile() { CloseFd(fd_); }

void RecordFile::Close() { CloseFd(fd_); }

std::int64_t RecordFile::RecordCount() const {
  return FileSize(fd_, path_) / static_cast<std::int64_t>(recordLength_);
}

void RecordFile::Read(std::int64_t n, std::span<std::uint8_t> out) const {
  if (out.size() < recordLength_) throw FileError(path_, EINVAL, "record buffer too small for");
  if (n < 1) throw FileError(path_, EINVAL, "no record " + std::to_string(n) + " in");
  const ssize_t got = ReadUpTo(fd_, out.data(), recordLength_,
                               (n - 1) * static_cast<std::int64_t>(recordLength_), faults_);
  if (got < 0) throw FileError(path_, errno, "cannot read record " + std::to_string(n) + " of");
  if (static_cast<std::size_t>(got) != recordLength_) {
    throw FileError(path_, 0, "no record " + std::to_string(n) + " in");
  }
}

void RecordFile::Write(std::int64_t n, std::span<const std::uint8_t> record) {
  if (record.size() < recordLength_) throw FileError(path_, EINVAL, "record too short for");
  WriteBlock(n, record.first(recordLength_));
}

void RecordFile::WriteBlock(std::int64_t n, std::span<const std::uint8_t> records) {
  if (n < 1 || records.size() % recordLength_ != 0) {
    throw FileError(path_, EINVAL, "cannot write record " + std::to_string(n) + " of");
  }
  if (records.empty()) return;
  const std::int64_t offset = (n - 1) * static_cast<std::int64_t>(recordLength_);
  const std::int64_t lengthBefore = FileSize(fd_, path_);
  const int error = WriteAll(fd_, records.data(), records.size(), offset, faults_);
  if (error == 0) return;
  // Take back what the failed write added, so the file ends on its last whole record.
  if (offset + static_cast<std::int64_t>(records.size()) > lengthBefore) {
    while (::ftruncate(fd_, lengthBefore) != 0 && errno == EINTR) {
    }
  }
  throw FileError(path_, error, "cannot write record " + std::to_string(n) + " of");
}

void RecordFile::TruncateTo(std::int64_t count) {
  TruncateFd(fd_, std::max<std::int64_t>(count, 0) * static_cast<std::int64_t>(recordLength_),
             path_);
}

std::int64_t RecordFile::ReadBlock(std::int64_t n, std::int64_t count,
                                   std::span<std::uint8_t> out) const {
  if (n < 1 || count <= 0) return 0;
  const std::size_t wanted = std::min(static_cast<std::size_t>(count) * recordLength_,
                                      out.size() / recordLength_ * recordLength_);
  const ssize_t got = ReadUpTo(fd_, out.data(), wanted,
                               (n - 1) * static_cast<std::int64_t>(recordLength_), faults_);
  if (got < 0) throw FileError(path_, errno, "cannot read record " + std::to_string(n) + " of");
  return static_cast<std::int64_t>(static_cast<std::size_t>(got) / recordLength_);
}

void RecordFile::Sync() {
  int result;
  do {
    result = ::fdatasync(fd_);
  } while (result != 0 && errno == EINTR);
  if (result != 0) throw FileError(path_, errno, "cannot flush");
}

// ---- RecordScanner ----

RecordScanner::RecordScanner(const RecordFile& file, std::int64_t first, std::size_t blockBytes)
    : file_(file),
      count_(file.RecordCount()),
      next_(std::max<std::int64_t>(first, 1)),
      block_(std::max<std::size_t>(blockBytes / file.recordLength(), 1) * file.recordLength()) {}

std::span<const std::uint8_t> RecordScanner::Next() {
  if (next_ > count_) return {};
  const std::size_t length = file_.recordLength();
  if (next_ < blockFirst_ || next_ >= blockFirst_ + blockCount_) {
    const auto perBlock = static_cast<std::int64_t>(block_.size() / length);
    blockFirst_ = next_;
    blockCount_ = file_.ReadBlock(next_, std::min(perBlock, count_ - next_ + 1), block_);
    if (blockCount_ == 0) {  // the file became shorter meanwhile
      count_ = next_ - 1;
      return {};
    }
  }
  number_ = next_++;
  return std::span<const std::uint8_t>(block_).subspan(
      static_cast<std::size_t>(number_ - blockFirst_) * length, length);
}

// ---- RecordAppender ----

RecordAppender::RecordAppender(RecordFile& file, std::size_t bufferBytes)
    : file_(file),
      capacity_(std::max<std::size_t>(bufferBytes / file.recordLength(), 1) * file.recordLength()) {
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
  if (buffer_.size() + length > capacity_) Flush();
  buffer_.insert(buffer_.end(), record.begin(),
                 record.begin() + static_cast<std::ptrdiff_t>(length));
}

void RecordAppender::Flush() {
  if (buffer_.empty()) return;
  std::vector<std::uint8_t> pending;
  pending.swap(buffer_);  // a failed flush drops its records instead of retrying them
  buffer_.reserve(capacity_);
  file_.WriteBlock(file_.RecordCount() + 1, pending);
}

// ---- TextWriter ----

TextWriter::TextWriter(int fd, std::string path, std::int64_t offset, const FaultPlan* faults)
    : fd_(fd), path_(std::move(path)), offset_(offset), faults_(faults) {
  buffer_.reserve(1 << 16);
}

TextWriter::TextWriter(TextWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      offset_(other.offset_),
      faults_(other.faults_) {}

TextWriter::~TextWriter() {
  try {
    Close();
  } catch (const FileError&) {
    // Documented: call Close() to see the error.
  }
}

void TextWriter::Write(std::string_view bytes) {
  if (fd_ < 0) throw FileError(path_, EBADF, "cannot write to closed");
  buffer_.append(bytes);
  if (buffer_.size() >= (1 << 16)) FlushBuffer();
}

void TextWriter::FlushBuffer() {
  if (buffer_.empty()) return;
  const int error = WriteAll(fd_, reinterpret_cast<const std::uint8_t*>(buffer_.data()),
                             buffer_.size(), offset_, faults_);
  if (error != 0) {
    buffer_.clear();
    // Keep the file as it was after the last good flush rather than with a cut line.
    while (::ftruncate(fd_, offset_) != 0 && errno == EINTR) {
    }
    throw FileError(path_, error, "cannot write");
  }
  offset_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  try {
    FlushBuffer();
  } catch (...) {
    CloseFd(fd_);
    throw;
  }
  CloseFd(fd_);
}

// ---- TextReader ----

TextReader::TextReader(int fd, std::string path, const FaultPlan* faults)
    : fd_(fd), path_(std::move(path)), buffer_(1 << 16), faults_(faults) {}

TextReader::TextReader(TextReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      pos_(other.pos_),
      end_(other.end_),
      eof_(other.eof_),
      faults_(other.faults_) {}

TextReader::~TextReader() { CloseFd(fd_); }

bool TextReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {  // keep the unread part at the front
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a very long line
  const ssize_t got = ReadSome(fd_, buffer_.data() + end_, buffer_.size() - end_, faults_);
  if (got < 0) throw FileError(path_, errno, "cannot read");
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool TextReader::AtEnd() {
  if (pos_ == end_ && !Fill()) return true;
  if (buffer_[pos_] == '\x1A') {  // DOS end-of-file mark: nothing after it counts
    pos_ = end_;
    eof_ = true;
    return true;
  }
  return false;
}

std::optional<std::string> TextReader::ReadLine() {
  if (AtEnd()) return std::nullopt;
  std::size_t searched = pos_;
  for (;;) {
    const auto* first = buffer_.data() + searched;
    const auto* newline = static_cast<const char*>(std::memchr(first, '\n', end_ - searched));
    std::size_t lineEnd;
    std::size_t next;
    if (newline != nullptr) {
      lineEnd = static_cast<std::size_t>(newline - buffer_.data());
      next = lineEnd + 1;
    } else {
      const std::size_t offsetInLine = end_ - pos_;
      if (Fill()) {
        searched = pos_ + offsetInLine;  // Fill moved the unread part to the front
        continue;
      }
      lineEnd = end_;  // the last line has no line end
      next = end_;
    }
    std::size_t cut = lineEnd;
    if (cut > pos_ && buffer_[cut - 1] == '\r') --cut;
    std::string line(buffer_.data() + pos_, cut - pos_);
    pos_ = next;
    return line;
  }
}

// ---- FileSystem ----

FileSystem::FileSystem(std::string root) : root_(std::move(root)) {
  if (root_.empty()) root_ = ".";
}

std::string FileSystem::Resolve(std::string_view name) const {
  std::string path;
  std::string_view rest = name;
  if (!rest.empty() && rest.front() == '/') {
    path = "/";
  } else if (root_ != ".") {
    path = root_;
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    const std::string dir = path;
    if (!path.empty() && path.back() != '/') path += '/';
    const std::size_t base = path.size();
    path += component;
    if (component == ".." || PathExists(path)) continue;
    if (auto found = FindIgnoringCase(dir, component)) {
      path.replace(base, std::string::npos, *found);
    }
  }
  if (path.empty()) path = root_;
  return path;
}

bool FileSystem::Exists(std::string_view name) const { return PathExists(Resolve(name)); }

bool FileSystem::IsDirectory(std::string_view name) const {
  struct stat st;
  return ::stat(Resolve(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

RecordFile FileSystem::OpenRecords(std::string_view name, std::size_t recordLength,
                                   OpenMode mode) const {
  const std::string path = Resolve(name);
  if (recordLength == 0) throw FileError(path, EINVAL, "no record length for");
  const FaultPlan* plan = PlanFor(faults_, path);
  const bool exclusive = mode == OpenMode::kLocked;
  int fd = OpenFd(path, O_RDWR | O_CREAT, plan);
  if (fd < 0 && !exclusive && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    // A reader of a file it may not write (an installed dictionary) still gets it.
    fd = OpenFd(path, O_RDONLY, plan);
  }
  if (fd < 0) throw FileError(path, errno, "cannot open");
  try {
    LockFd(fd, exclusive, path, plan);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return RecordFile(fd, path, recordLength, plan);
}

TextWriter FileSystem::CreateText(std::string_view name) const {
  const std::string path = Resolve(name);
  const FaultPlan* plan = PlanFor(faults_, path);
  // No O_TRUNC: a file held elsewhere must be refused before anything of it is lost.
  const int fd = OpenLocked(path, O_RDWR | O_CREAT, true, plan);
  try {
    TruncateFd(fd, 0, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return TextWriter(fd, path, 0, plan);
}

TextWriter FileSystem::AppendText(std::string_view name) const {
  const std::string path = Resolve(name);
  const FaultPlan* plan = PlanFor(faults_, path);
  const int fd = OpenLocked(path, O_RDWR | O_CREAT, true, plan);
  std::int64_t length;
  try {
    length = FileSize(fd, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return TextWriter(fd, path, length, plan);
}

TextReader FileSystem::OpenText(std::string_view name) const {
  const std::string path = Resolve(name);
  const FaultPlan* plan = PlanFor(faults_, path);
  const int fd = OpenLocked(path, O_RDONLY, false, plan);
  return TextReader(fd, path, plan);
}

void FileSystem::CopyFile(std::string_view from, std::string_view to) const {
  const std::string source = Resolve(from);
  const std::string target = Resolve(to);
  const FaultPlan* sourcePlan = PlanFor(faults_, source);
  const FaultPlan* targetPlan = PlanFor(faults_, target);
  FdGuard in(OpenLocked(source, O_RDONLY, false, sourcePlan));
  FdGuard out(OpenFd(target, O_RDWR | O_CREAT, targetPlan));
  if (out.get() < 0) throw FileError(target, errno, "cannot open");
  struct stat inStat;
  struct stat outStat;
  if (::fstat(in.get(), &inStat) != 0) throw FileError(source, errno, "cannot examine");
  if (::fstat(out.get(), &outStat) != 0) throw FileError(target, errno, "cannot examine");
  if (inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino) {
    throw FileError(target, EINVAL, "cannot copy a file onto itself:");
  }
  LockFd(out.get(), true, target, targetPlan);
  TruncateFd(out.get(), 0, target);

  const auto fail = [&](const std::string& path, int error, const std::string& what) {
    while (::ftruncate(out.get(), 0) != 0 && errno == EINTR) {
    }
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
    const ssize_t got = ReadUpTo(in.get(), block.data(), block.size(), inOffset, sourcePlan);
    if (got < 0) fail(source, errno, "cannot read");
    if (got == 0) return;
    const int error =
        WriteAll(out.get(), block.data(), static_cast<std::size_t>(got), outOffset, targetPlan);
    if (error != 0) fail(target, error, "cannot write");
    inOffset += got;
    outOffset += got;
  }
}

void FileSystem::Remove(std::string_view name) const {
  const std::string path = Resolve(name);
  if (::unlink(path.c_str()) != 0) throw FileError(path, errno, "cannot remove");
}

}  // namespace brightpost
