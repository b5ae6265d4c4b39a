/*
 * Decides whether a path a user gave would land on one of the suite's own files. The path and each
 * candidate are reduced to the same comparable form, and the first match ends the search. Fixed
 * names are tried before the table of lists is read, so a match there never opens the table. The
 * table is read anew on each call, and nothing is kept between calls.
 */
#include "common/startup/suite_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>

#include "common/files/local_path.h"
#include "common/files/record_file.h"
#include "common/format/mail_record.h"
#include "common/lists/list_table.h"

namespace brightpost {
namespace {

constexpr std::array<std::string_view, 4> kSharedFiles = {"setup.mai", "current.mai", "mfnames.mai",
                                                          "city.mai"};
constexpr std::array<std::string_view, 8> kListExtensions = {".m",  ".um", ".srt", ".sel",
                                                             ".k1", ".k2", ".del", ".zip"};

// A path with "." and ".." taken out and links followed as far as it exists, its last
// component upper-cased (the suite finds names without regard to case).
struct Place {
  std::string folder;
  std::string leaf;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Place PlaceOf(const FileSystem& files, std::string_view name) {
  Place place;
  const std::string path = files.Resolve(name);
  std::error_code error;
  const std::filesystem::path full = std::filesystem::weakly_canonical(
      std::filesystem::absolute(std::filesystem::path(path), error), error);
  place.folder = full.parent_path().string();
  place.leaf = full.filename().string();
  // toupper is undefined for negative values, so bytes above 127 must arrive as unsigned char.
  std::transform(place.leaf.begin(), place.leaf.end(), place.leaf.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    place.exists = true;
    place.device = info.st_dev;
    place.inode = info.st_ino;
  }
  return place;
}

bool Same(const Place& a, const Place& b) {
  // Two existing files are compared by device and inode alone, so a hard link under another name
  // still matches. If either is missing, the names decide.
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.folder == b.folder && a.leaf == b.leaf;
}

}  // namespace

bool IsSuiteFile(const FileSystem& files, std::string_view name) {
  const Place target = PlaceOf(files, name);
  for (std::string_view shared : kSharedFiles) {
    if (Same(target, PlaceOf(files, shared))) return true;
  }
  for (const lists::ListEntry& listEntry : lists::ReadTable(lists::DirectOpener(files))) {
    const FileTableEntry& entry = listEntry.entry;
    const std::string list = entry.name.Trimmed();
    const std::string folder = LocalPath(entry.path.Trimmed());
    if (list.empty() || ListNameProblem(list) || ListPathProblem(folder)) continue;
    for (std::string_view extension : kListExtensions) {
      // Nothing is inserted between the parts, so the folder must bring its own separator:
      // "data/", "CUST" and ".k1" give "data/CUST.k1".
      if (Same(target, PlaceOf(files, folder + list + std::string(extension)))) return true;
    }
  }
  return false;
}

}  // namespace brightpost
