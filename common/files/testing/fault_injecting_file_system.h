#pragma once
// Test support: a FileSystem that forwards every operation to another one and fails the
// ones its FaultPlan chooses (full disk with short writes, I/O errors, refused opens,
// files held by another program). Files opened while a plan is set and applies to them
// follow that plan for as long as they are open.

#include <memory>
#include <string>
#include <string_view>

#include "common/files/file_system.h"
#include "common/files/testing/fault_plan.h"

namespace brightpost {

class FaultInjectingFileSystem final : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(const FileSystem& base) : base_(base) {}

  // The plan consulted by files opened from now on (nullptr: none; the caller keeps it).
  void SetFaultPlan(const FaultPlan* plan) { plan_ = plan; }

  const std::string& root() const override { return base_.root(); }
  std::string Resolve(std::string_view name) const override { return base_.Resolve(name); }
  bool Exists(std::string_view name) const override { return base_.Exists(name); }
  bool IsDirectory(std::string_view name) const override { return base_.IsDirectory(name); }
  std::unique_ptr<File> OpenFile(const std::string& path, Access access) const override;
  void Remove(std::string_view name) const override { base_.Remove(name); }
  void Rename(std::string_view from, std::string_view to) const override { base_.Rename(from, to); }
  void SyncFolder(std::string_view name) const override { base_.SyncFolder(name); }
  bool IsLink(std::string_view name) const override { return base_.IsLink(name); }

 private:
  const FileSystem& base_;
  const FaultPlan* plan_ = nullptr;
};

}  // namespace brightpost
