/*
 * Composes the message once, at construction, and keeps the path and error number beside it for
 * callers.
 */
#include "common/files/file_error.h"

#include <cstring>
#include <utility>

namespace brightpost {

namespace {

std::string Describe(const std::string& path, int errorNumber, const std::string& what) {
  std::string text = what + " " + path;
  if (errorNumber != 0) text += std::string(": ") + std::strerror(errorNumber);
  return text;
}

}  // namespace

// The base is built first, so Describe reads path before the move empties it.
FileError::FileError(std::string path, int errorNumber, const std::string& what)
    : std::runtime_error(Describe(path, errorNumber, what)),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

FileInUseError::FileInUseError(std::string path) : FileError(std::move(path), 0, "file in use:") {}

}  // namespace brightpost
