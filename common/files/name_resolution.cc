#include "common/files/name_resolution.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace brightpost {

namespace {

// The files layer depends on nothing but libc, so it keeps its own a-z folding.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Folded(std::string_view name) {
  std::string folded(name);
  std::ranges::transform(folded, folded.begin(), FoldAscii);
  return folded;
}

const char* FolderPath(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// The folder of a resolved path and its last component, split as the resolution joins
// them.
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

template <typename Find>
std::string ResolveWith(const std::string& root, std::string_view name, Find find) {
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
    if (auto found = find(dir, component)) path.replace(base, std::string::npos, *found);
  }
  if (path.empty()) path = root;
  return path;
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ResolveIgnoringCase(const std::string& root, std::string_view name) {
  CaseResolver once;
  return once.Resolve(root, name);
}

std::string CaseResolver::Resolve(const std::string& root, std::string_view name) {
  return ResolveWith(root, name, [this](const std::string& dir, std::string_view component) {
    return Find(dir, component);
  });
}

std::optional<CaseResolver::FolderState> CaseResolver::StateOf(const std::string& folder) {
  struct stat st;
  if (::stat(FolderPath(folder), &st) != 0) return std::nullopt;
  return FolderState{st.st_dev, st.st_ino,
                     std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                     std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

// The entry of `folder` equal to `component` ignoring ASCII case (the first in byte order
// when there are several), or nothing.
std::optional<std::string> CaseResolver::Find(const std::string& folder,
                                              std::string_view component) {
  const std::lock_guard lock(mutex_);
  if (!listing_ || listing_->folder != folder || StateOf(folder) != listing_->state) {
    listing_.reset();
    DIR* d = ::opendir(FolderPath(folder));
    if (d == nullptr) return std::nullopt;
    // The state as the reading begins: a change made while it reads is seen next time.
    struct stat st;
    if (::fstat(::dirfd(d), &st) != 0) {
      ::closedir(d);
      return std::nullopt;
    }
    Listing listing{
        folder,
        {st.st_dev, st.st_ino, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
         std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec},
        {}};
    while (const dirent* entry = ::readdir(d)) {
      const std::string_view entryName = entry->d_name;
      auto [at, added] = listing.entries.try_emplace(Folded(entryName), entryName);
      if (!added && entryName < at->second) at->second = entryName;
    }
    ::closedir(d);
    listing_ = std::move(listing);
  }
  const auto found = listing_->entries.find(Folded(component));
  if (found == listing_->entries.end()) return std::nullopt;
  return found->second;
}

bool CaseResolver::BeforeCreating(const std::string& path) {
  const std::lock_guard lock(mutex_);
  if (!listing_) return false;
  const std::string folder = SplitLast(path).first;
  return listing_->folder == folder && StateOf(folder) == listing_->state;
}

void CaseResolver::AfterCreating(const std::string& path, bool kept) {
  const std::lock_guard lock(mutex_);
  if (!listing_) return;
  const auto [folder, name] = SplitLast(path);
  if (listing_->folder != folder) return;
  const std::optional<FolderState> state = StateOf(folder);
  if (!kept || !state) {
    listing_.reset();  // read again when next needed
    return;
  }
  // The folder was as read just before the open, so what changed since is the file made.
  listing_->state = *state;
  auto [at, added] = listing_->entries.try_emplace(Folded(name), name);
  if (!added && name < at->second) at->second = name;
}

}  // namespace brightpost
