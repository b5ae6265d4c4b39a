#include "common/files/testing/fault_injecting_file_system.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace brightpost {

namespace {

// Takes room for a transfer of `size` bytes from what is left of `limit` (limit < 0: no
// limit), cutting `size` to the room left; false, with errno set to `error`, when nothing
// is left. Threads that transfer at once each take their own part of the room.
bool TakeRoom(std::int64_t limit, std::atomic<std::int64_t>& used, int error, std::size_t& size) {
  if (limit < 0) return true;
  std::int64_t before = used.load();
  std::int64_t part = 0;
  do {
    const std::int64_t room = limit - before;
    if (room <= 0) {
      errno = error;
      return false;
    }
    part = std::min<std::int64_t>(room, static_cast<std::int64_t>(size));
  } while (!used.compare_exchange_weak(before, before + part));
  size = static_cast<std::size_t>(part);
  return true;
}

// Counts what a transfer moved: with a limit the room was taken before and what was not
// moved is given back; without, the bytes are added.
void Count(std::int64_t limit, std::atomic<std::int64_t>& used, std::size_t taken, ssize_t moved) {
  const std::int64_t done = std::max<ssize_t>(moved, 0);
  if (limit < 0) {
    used += done;
  } else {
    used -= static_cast<std::int64_t>(taken) - done;
  }
}

// A file that follows a plan: a write that crosses the plan's limit is cut short there,
// as a disk that fills up does, and the next one fails outright; reads likewise.
class FaultyFile final : public File {
 public:
  FaultyFile(std::unique_ptr<File> base, const FaultPlan& plan)
      : base_(std::move(base)), plan_(plan) {}

  // Reads and writes may come from several threads at once (file.h): the plan's counters
  // are atomic, and each transfer takes its part of a limit before it is made.
  ssize_t ReadAt(std::uint8_t* data, std::size_t size, std::int64_t offset) override {
    std::atomic<std::int64_t>& used = plan_.bytesRead.atomic();
    if (!TakeRoom(plan_.readLimit, used, plan_.readError, size)) return -1;
    const ssize_t got = base_->ReadAt(data, size, offset);
    Count(plan_.readLimit, used, size, got);
    return got;
  }
  ssize_t WriteAt(const std::uint8_t* data, std::size_t size, std::int64_t offset) override {
    std::atomic<std::int64_t>& used = plan_.bytesWritten.atomic();
    const std::size_t wanted = size;
    if (!TakeRoom(plan_.writeLimit, used, plan_.writeError, size)) {
      if (plan_.killAtWriteLimit) KillAfterWriting(data, 0, offset);
      return -1;
    }
    if (plan_.killAtWriteLimit && size < wanted) KillAfterWriting(data, size, offset);
    const ssize_t written = base_->WriteAt(data, size, offset);
    Count(plan_.writeLimit, used, size, written);
    return written;
  }
  int Lock(bool exclusive) override {
    if (RefuseLock()) return EAGAIN;
    return base_->Lock(exclusive);
  }
  int LockRange(std::int64_t offset, std::int64_t length, LockKind kind) override {
    if (kind != LockKind::kRelease && RefuseLock()) return EAGAIN;
    return base_->LockRange(offset, length, kind);
  }
  std::int64_t Size() override { return base_->Size(); }
  int Resize(std::int64_t length) override { return base_->Resize(length); }
  int Sync() override { return base_->Sync(); }
  int Identify(FileIdentity& identity) override { return base_->Identify(identity); }
  // Every byte passes through here, where the plan can see it.
  int KernelDescriptor() const override { return -1; }

 private:
  // Whether the plan refuses this lock attempt (one of its refusals is used up).
  bool RefuseLock() {
    std::atomic<int>& refuse = plan_.refuseLocks.atomic();
    int left = refuse.load();
    while (left > 0) {
      if (refuse.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
  }

  // Writes the bytes up to the limit and kills the process, as a kill inside a large
  // write leaves a file.
  [[noreturn]] void KillAfterWriting(const std::uint8_t* data, std::size_t room,
                                     std::int64_t offset) {
    std::size_t done = 0;
    while (done < room) {
      const ssize_t part =
          base_->WriteAt(data + done, room - done, offset + static_cast<std::int64_t>(done));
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
