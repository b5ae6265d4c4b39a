#include "common/files/name_resolution.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace brightpost {

namespace {

// The files layer depends on nothing but libc, so it keeps its own a-z folding.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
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

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ResolveIgnoringCase(const std::string& root, std::string_view name) {
  std::string path;
  std::string_view rest = name;
  if (!rest.empty() && rest.front() == '/') {
    path = "/";
  } else if (root != ".") {
    path = root;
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
  if (path.empty()) path = root;
  return path;
}

}  // namespace brightpost
