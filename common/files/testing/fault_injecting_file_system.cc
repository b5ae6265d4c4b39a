#include "common/files/testing/fault_injecting_file_system.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace brightpost {

namespace {

// Cuts a transfer of `size` bytes to what is left of `limit` after `used` (limit < 0:
// no limit); false, with errno set to `error`, when nothing is left.
bool WithinLimit(std::int64_t limit, std::int64_t used, int error, std::size_t& size) {
  if (limit < 0) return true;
  const std::int64_t room = limit - used;
  if (room <= 0) {
    errno = error;
    return false;
  }
  size = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(size)));
  return true;
}

// A file that follows a plan: a write that crosses the plan's limit is cut short there,
// as a disk that fills up does, and the next one fails outright; reads likewise.
class FaultyFile final : public File {
 public:
  FaultyFile(std::unique_ptr<File> base, const FaultPlan& plan)
      : base_(std::move(base)), plan_(plan) {}

  ssize_t ReadAt(std::uint8_t* data, std::size_t size, std::int64_t offset) override {
    if (!WithinLimit(plan_.readLimit, plan_.bytesRead, plan_.readError, size)) return -1;
    const ssize_t got = base_->ReadAt(data, size, offset);
    if (got > 0) plan_.bytesRead += got;
    return got;
  }
  ssize_t WriteAt(const std::uint8_t* data, std::size_t size, std::int64_t offset) override {
    if (plan_.killAtWriteLimit && plan_.writeLimit >= 0 &&
        plan_.writeLimit - plan_.bytesWritten < static_cast<std::int64_t>(size)) {
      KillAfterWriting(data, plan_.writeLimit - plan_.bytesWritten, offset);
    }
    if (!WithinLimit(plan_.writeLimit, plan_.bytesWritten, plan_.writeError, size)) return -1;
    const ssize_t written = base_->WriteAt(data, size, offset);
    if (written > 0) plan_.bytesWritten += written;
    return written;
  }
  int Lock(bool exclusive) override {
    if (plan_.refuseLocks > 0) {
      --plan_.refuseLocks;
      return EAGAIN;
    }
    return base_->Lock(exclusive);
  }
  int LockRange(std::int64_t offset, std::int64_t length, LockKind kind) override {
    if (kind != LockKind::kRelease && plan_.refuseLocks > 0) {
      --plan_.refuseLocks;
      return EAGAIN;
    }
    return base_->LockRange(offset, length, kind);
  }
  std::int64_t Size() override { return base_->Size(); }
  int Resize(std::int64_t length) override { return base_->Resize(length); }
  int Sync() override { return base_->Sync(); }
  int Identify(FileIdentity& identity) override { return base_->Identify(identity); }
  // Every byte passes through here, where the plan can see it.
  int KernelDescriptor() const override { return -1; }

 private:
  // Writes the bytes up to the limit and kills the process, as a kill inside a large
  // write leaves a file.
  [[noreturn]] void KillAfterWriting(const std::uint8_t* data, std::int64_t room,
                                     std::int64_t offset) {
    std::size_t done = 0;
    while (static_cast<std::int64_t>(done) < room) {
      const ssize_t part = base_->WriteAt(data + done, static_cast<std::size_t>(room) - done,
                                          offset + static_cast<std::int64_t>(done));
      if (part <= 0) break;
      done += static_cast<std::size_t>(part);
    }
    ::raise(SIGKILL);
    std::abort();  // not reached
  }

  std::unique_ptr<File> base_;
  const FaultPlan& plan_;
};

}  // namespace

std::unique_ptr<File> FaultInjectingFileSystem::OpenFile(const std::string& path,
                                                         Access access) const {
  if (plan_ == nullptr || !plan_->Applies(path)) return base_.OpenFile(path, access);
  if (plan_->openError != 0) throw FileError(path, plan_->openError, "cannot open");
  return std::make_unique<FaultyFile>(base_.OpenFile(path, access), *plan_);
}

}  // namespace brightpost
