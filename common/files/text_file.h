#pragma once
// Text files: written sequentially through a buffer (merge files, exchange files) and
// read line by line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file.h"
#include "common/files/file_error.h"

namespace brightpost {

// A text file written sequentially through a buffer (merge files, exchange files).
class TextWriter {
 public:
  TextWriter(TextWriter&&) noexcept = default;
  ~TextWriter();  // closes; unflushed data is written, errors swallowed: call Close() to see them
  // Buffered; a piece of 64 KiB or more with nothing buffered before it is written at once.
  void Write(std::string_view bytes);
  void Close();  // flushes and closes; throws FileError
  // Writes what is buffered and sets the disk writing the file's bytes not yet set
  // writing, without waiting (before Close, where the file is done with). Throws FileError.
  void StartWriteBack();
  const std::string& path() const { return path_; }

 private:
  friend class FileSystem;
  TextWriter(std::unique_ptr<File> file, std::string path, std::int64_t offset);
  void FlushBuffer();
  void WriteOut(std::string_view bytes);  // at offset_, which moves on; throws FileError
  void WriteBackWritten();                // sets the disk writing what was written since
  std::unique_ptr<File> file_;            // none once closed
  std::string path_;
  std::string buffer_;
  std::int64_t offset_ = 0;       // where the buffer goes
  std::int64_t writtenBack_ = 0;  // the disk has been set to writing the bytes before this
};

// A text file read line by line (CR LF or LF line ends; the line end is not returned).
// A Ctrl-Z (0x1A) at the start of a line marks the end of the file, as in DOS text files.
class TextReader {
 public:
  TextReader(TextReader&&) noexcept = default;
  ~TextReader() = default;
  // The next line, or nullopt at the end of the file. Throws FileError on a read error.
  std::optional<std::string> ReadLine();
  bool AtEnd();

 private:
  friend class FileSystem;
  TextReader(std::unique_ptr<File> file, std::string path);
  bool Fill();  // reads more into the buffer; false at the end of the file
  std::unique_ptr<File> file_;
  std::string path_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t offset_ = 0;  // where the next read starts
  bool eof_ = false;
};

}  // namespace brightpost
