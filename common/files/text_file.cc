#include "common/files/text_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/files/background_write_back.h"

namespace brightpost {

// ---- TextWriter ----

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

}  // namespace

TextWriter::TextWriter(std::unique_ptr<File> file, std::string path, std::int64_t offset)
    : file_(std::move(file)), path_(std::move(path)), offset_(offset), writtenBack_(offset) {
  buffer_.reserve(kBufferBytes);
}

TextWriter::~TextWriter() {
  try {
    Close();
  } catch (const FileError&) {
    // Documented: call Close() to see the error.
  }
}

void TextWriter::Write(std::string_view bytes) {
  if (file_ == nullptr) throw FileError(path_, EBADF, "cannot write to closed");
  if (buffer_.empty() && bytes.size() >= kBufferBytes) {
    WriteOut(bytes);  // a large piece goes to the file as it is, without a copy
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) FlushBuffer();
}

void TextWriter::FlushBuffer() {
  if (buffer_.empty()) return;
  struct ClearOnExit {
    std::string& buffer;
    ~ClearOnExit() { buffer.clear(); }
  } clearing{buffer_};  // written or not, the buffer's bytes are done with
  WriteOut(buffer_);
}

void TextWriter::WriteOut(std::string_view bytes) {
  const int error =
      WriteAll(*file_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), offset_);
  if (error != 0) {
    // Keep the file as it was after the last good write rather than with a cut line.
    file_->Resize(offset_);
    throw FileError(path_, error, "cannot write");
  }
  offset_ += static_cast<std::int64_t>(bytes.size());
  if (offset_ - writtenBack_ >= kWriteBackBytes) WriteBackWritten();
}

void TextWriter::StartWriteBack() {
  if (file_ == nullptr) throw FileError(path_, EBADF, "cannot write to closed");
  FlushBuffer();
  WriteBackWritten();
}

void TextWriter::WriteBackWritten() {
  // A file without a descriptor of its own (a test's wrapper) has nothing to start; an
  // error here is one the next flush of the file reports.
  if (offset_ > writtenBack_) {
    brightpost::StartWriteBack(file_->KernelDescriptor(), writtenBack_, offset_ - writtenBack_);
  }
  writtenBack_ = offset_;
}

void TextWriter::Close() {
  if (file_ == nullptr) return;
  struct CloseOnExit {
    std::unique_ptr<File>& file;
    ~CloseOnExit() { file.reset(); }
  } closing{file_};  // closed on the way out, flushed or not
  FlushBuffer();
}

// ---- TextReader ----

TextReader::TextReader(std::unique_ptr<File> file, std::string path)
    : file_(std::move(file)), path_(std::move(path)), buffer_(1 << 16) {}

bool TextReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {  // keep the unread part at the front
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a very long line
  ssize_t got;
  do {
    got = file_->ReadAt(reinterpret_cast<std::uint8_t*>(buffer_.data() + end_),
                        buffer_.size() - end_, offset_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw FileError(path_, errno, "cannot read");
  offset_ += got;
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

}  // namespace brightpost
