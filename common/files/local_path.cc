/*
 * Rewrites a DOS path by its text alone, without looking at the disk.
 */
#include "common/files/local_path.h"

#include <algorithm>
#include <cctype>

namespace brightpost {

std::string LocalPath(std::string_view dosPath) {
  std::string path(dosPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    std::string rest = path.substr(2);
    // The separator is added back below, so C:LISTS and C:\LISTS both give C/LISTS.
    if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    path = path.substr(0, 1) + "/" + rest;
  }
  return path;
}

}  // namespace brightpost
