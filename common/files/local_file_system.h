#pragma once
// The real file system: files of the local disk, reached through descriptors.

#include <memory>
#include <string>
#include <string_view>

#include "common/files/file_system.h"
#include "common/files/name_resolution.h"

namespace brightpost {

class LocalFileSystem final : public FileSystem {
 public:
  // All relative names are taken relative to root (an absolute or relative directory).
  explicit LocalFileSystem(std::string root = ".");

  const std::string& root() const override { return root_; }
  std::string Resolve(std::string_view name) const override;
  bool Exists(std::string_view name) const override;
  bool IsDirectory(std::string_view name) const override;
  std::unique_ptr<File> OpenFile(const std::string& path, Access access) const override;
  void Remove(std::string_view name) const override;
  void Rename(std::string_view from, std::string_view to) const override;
  void SyncFolder(std::string_view name) const override;
  bool IsLink(std::string_view name) const override;

 private:
  std::string root_;
  // What was read of the last folder searched for a name (see CaseResolver).
  mutable CaseResolver resolver_;
};

}  // namespace brightpost
