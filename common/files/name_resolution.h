#pragma once
// Names resolved without regard to letter case, as the suite's lists were named on DOS:
// each component of a path is taken as it is when it exists, else as the one entry of
// its folder equal to it ignoring ASCII case.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brightpost {

// The path of `name` (relative to root, or absolute; '/' separates folders) with each
// component resolved without regard to letter case: the exact name if it exists,
// else the one entry equal to it ignoring case, else the name as formed. Should several
// entries differ only in case, the first in byte order is taken. A root of "." is left
// out of the result.
std::string ResolveIgnoringCase(const std::string& root, std::string_view name);

// Whether something (a file, folder or link) exists at the path as given.
bool PathExists(const std::string& path);

// Resolves as ResolveIgnoringCase does, keeping what it read of the last folder it had to
// search: a program making many files in one folder (the diskettes of an export, each a
// new name looked for in a folder that holds all the earlier ones) reads the folder once
// instead of once per file. What was read is used again only while the folder is as it
// was then (the same folder, its change times unchanged), or as files made through
// Creating() left it; any other change to it is seen and the folder read again.
// Safe to use from several threads.
class CaseResolver {
 public:
  std::string Resolve(const std::string& root, std::string_view name);
  // Runs `open`, an open of `path` that may create it, keeping what was read of its
  // folder up to date when the file is made by it; returns what `open` returns.
  template <typename Open>
  auto Creating(const std::string& path, Open open) {
    const bool kept = BeforeCreating(path);
    auto result = open();
    AfterCreating(path, kept);
    return result;
  }

 private:
  // What the folder's status says of its contents: any entry added, removed or renamed
  // changes its modification and change times.
  struct FolderState {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FolderState&) const = default;
  };
  struct Listing {
    std::string folder;  // as the resolution names it ("" for the working directory)
    FolderState state;
    // Upper-cased name -> the entry of that name first in byte order.
    std::unordered_map<std::string, std::string> entries;
  };
  static std::optional<FolderState> StateOf(const std::string& folder);
  std::optional<std::string> Find(const std::string& folder, std::string_view component);
  bool BeforeCreating(const std::string& path);
  void AfterCreating(const std::string& path, bool kept);

  std::mutex mutex_;
  std::optional<Listing> listing_;
};

}  // namespace brightpost
