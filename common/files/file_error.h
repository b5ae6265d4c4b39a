#pragma once
// The errors of the file layer: every failure of a file operation names the file and
// the cause; an open refused because another open holds the file is its own kind.

#include <stdexcept>
#include <string>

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

}  // namespace brightpost
