/*
 * Builds an ordered list of candidate folders from the program's own path and returns the first
 * regular file found in them.
 */
#include "common/install/data_dir.h"

#include <system_error>

#ifndef BRIGHTPOST_INSTALL_DATA_DIR
#define BRIGHTPOST_INSTALL_DATA_DIR "/usr/local/share/brightpost"
#endif

namespace brightpost {

namespace fs = std::filesystem;

std::vector<fs::path> DataDirs(const fs::path& program) {
  std::vector<fs::path> dirs;
  if (!program.empty()) {
    // /usr/bin/x gives /usr: one step drops the name, the next the bin folder.
    const fs::path prefix = program.parent_path().parent_path();
    dirs.push_back(prefix / kDataSubdir);
    dirs.push_back(prefix / "share");
  }
  const fs::path configured = BRIGHTPOST_INSTALL_DATA_DIR;
  if (dirs.empty() || dirs.front() != configured) dirs.push_back(configured);
  return dirs;
}

fs::path FindDataFile(std::string_view name, const fs::path& program) {
  std::error_code error;
  for (const auto& dir : DataDirs(program)) {
    const fs::path candidate = dir / name;
    // The error_code overload does not throw, so an unreadable folder just moves the search on.
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

fs::path FindDataFile(std::string_view name) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  // An empty path leaves only the configured folder to search.
  if (error) self.clear();
  return FindDataFile(name, self);
}

}  // namespace brightpost
