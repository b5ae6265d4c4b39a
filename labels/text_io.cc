/*
 * Trims blanks from a view, reads a small file into one string and replaces a file's contents
 * whole. Both file functions resolve the name through the workspace and report failures as
 * FileError. A replacement keeps a fixed order of write, flush, close, rename and folder flush;
 * the old file is untouched until the rename.
 */
#include "labels/text_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace brightpost::labels {

// The result points into the caller's characters and must not outlive them; blank-only input gives
// an empty view.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string ReadWholeText(const FileSystem& workspace, std::string_view name) {
  const std::string path = workspace.Resolve(name);
  const std::unique_ptr<File> file = workspace.OpenFile(path, FileSystem::Access::kRead);
  const std::int64_t size = SizeOf(*file, path);
  // The settings and stock files are a few lines; a huge one is not ours.
  constexpr std::int64_t kLargest = 1 << 20;
  // Checked before the buffer is allocated; exactly 1,048,576 bytes still passes.
  if (size > kLargest) throw FileError(path, 0, "file too large (more than 1 MiB):");
  std::string text(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ReadUpTo(*file, reinterpret_cast<std::uint8_t*>(text.data()), text.size(), 0);
  if (got < 0) throw FileError(path, errno, "cannot read");
  // A file that shrank after its size was taken gives fewer bytes; without this cut the text would
  // end in NULs.
  text.resize(static_cast<std::size_t>(got));
  return text;
}

void ReplaceText(const FileSystem& workspace, std::string_view name, std::string_view text) {
  const std::string path = workspace.Resolve(name);
  const std::string temporary = path + ".tmp";
  ::unlink(temporary.c_str());  // a leftover of a killed run
  {
    const std::unique_ptr<File> file =
        workspace.OpenFile(temporary, FileSystem::Access::kReadWrite);
    if (const int e =
            WriteAll(*file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0);
        e != 0) {
      ::unlink(temporary.c_str());
      throw FileError(temporary, e, "cannot write");
    }
    if (const int e = file->Sync(); e != 0) {
      ::unlink(temporary.c_str());
      throw FileError(temporary, e, "cannot write");
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int e = errno;
    ::unlink(temporary.c_str());
    throw FileError(path, e, "cannot replace");
  }
  // The rename itself reaches the disk with the folder.
  const std::size_t slash = path.rfind('/');
  // The slash is kept, so /a.txt gives / and not an empty name.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    const int rc = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    // The new text already stands under its name when this throws.
    if (rc != 0) throw FileError(folder, e, "cannot flush");
  }
}

}  // namespace brightpost::labels
