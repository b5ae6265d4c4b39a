/*
 * Ties a directory on disk to an object's lifetime: the constructor creates it, the destructor
 * deletes it, and the helpers work on names directly below it.
 */
#pragma once
// Test support: a fresh folder under the system's temporary folder, removed with its
// contents, and whole-file helpers for fixtures and assertions.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brightpost {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "bp_files") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    root_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // A test may have made the folder read-only (mode 0555), which would stop its entries being
    // deleted.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy's destructor would delete the folder while the other object still used it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& root() const { return root_; }
  std::string PathOf(const std::string& name) const { return root_ + "/" + name; }
  void WriteRaw(const std::string& name, const std::string& bytes) const {
    // Replaces existing content; the temporary stream closes, and so flushes, before the return.
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string ReadRaw(const std::string& name) const {
    // A file that cannot be opened reads as an empty string, whereas SizeOf throws for a missing
    // one.
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::int64_t SizeOf(const std::string& name) const {
    return static_cast<std::int64_t>(std::filesystem::file_size(PathOf(name)));
  }

 private:
  std::string root_;
};

}  // namespace brightpost
