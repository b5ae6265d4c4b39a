/*
 * Finds the file a program name stands for, much as a shell does: a name with a slash is checked
 * as it is, others are tried in each folder of a colon-separated list until one holds an
 * executable file.
 */
#include "common/console/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace brightpost {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // Folders can carry execute permission too, so access alone would accept them.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

// The path execvp searches when PATH is not set.
std::string DefaultSearchPath() {
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string path(size, '\0');
  ::confstr(_CS_PATH, path.data(), size);
  // The size from confstr counts the closing NUL, which must not stay in the string.
  path.resize(size - 1);
  return path;
}

}  // namespace

std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (IsExecutableFile(path)) return path;
    return std::nullopt;
  }
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = searchPath.find(':', begin);
    const std::string_view folder = searchPath.substr(
        begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    // An empty entry, as in "/bin::/usr/bin" or after a trailing colon, means the current folder.
    std::string candidate =
        folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string_view::npos) return std::nullopt;
    begin = end + 1;
  }
}

std::optional<std::string> FindProgramOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  // The temporary default string lives until the call returns, so the view stays valid.
  return FindProgram(name, path != nullptr ? std::string_view(path) : DefaultSearchPath());
}

bool ProgramInstalled(const std::string& name) { return FindProgramOnPath(name).has_value(); }

}  // namespace brightpost
