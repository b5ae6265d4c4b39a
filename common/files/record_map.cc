#include "common/files/record_map.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace brightpost {
namespace {

// The pages behind a copy are given back each time it has gone this far.
constexpr std::size_t kDropBytes = 1 << 20;
// How many records ahead of the copy their bytes are asked for.
constexpr std::size_t kAhead = 4;

// A page of the mapping past the end of a file that another process has cut raises SIGBUS.
// While a copy runs, its thread's guard takes the signal back to the copy, which then
// reports the short file; outside a copy the disposition from before acts as it would have.
thread_local sigjmp_buf* tGuard = nullptr;
struct sigaction gPreviousBus {};

void OnBus(int sig, siginfo_t* info, void* context) {
  if (tGuard != nullptr) siglongjmp(*tGuard, 1);
  sigaction(SIGBUS, &gPreviousBus, nullptr);
  if ((gPreviousBus.sa_flags & SA_SIGINFO) != 0 && gPreviousBus.sa_sigaction != nullptr) {
    gPreviousBus.sa_sigaction(sig, info, context);
  } else if (info == nullptr || info->si_code <= 0) {
    raise(sig);  // sent, not a fault: delivered on return
  }
  // A fault runs the faulting instruction again on return, under the previous disposition.
}

void InstallBusGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &gPreviousBus);
  });
}

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// The copy proper, under the guard: no object with a destructor lives here, since a
// SIGBUS leaves it by siglongjmp. Returns false after a SIGBUS.
bool GuardedCopy(const std::uint8_t* base, std::size_t length, const std::uint64_t* entries,
                 std::size_t count, int slotBits, std::uint8_t* out, std::size_t pageSize) {
  sigjmp_buf guard;
  if (sigsetjmp(guard, 1) != 0) {
    tGuard = nullptr;
    return false;
  }
  tGuard = &guard;
  const std::size_t page = pageSize;
  const std::uint64_t slotMask = (std::uint64_t{1} << slotBits) - 1;
  std::size_t kept = count == 0 ? 0 : ((entries[0] >> slotBits) - 1) * length / page * page;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = ((entries[k] >> slotBits) - 1) * length;
    if (at >= kept + kDropBytes) {
      const std::size_t upTo = at / page * page;
      madvise(const_cast<std::uint8_t*>(base) + kept, upTo - kept, MADV_DONTNEED);
      kept = upTo;
    }
    // The records ahead are on pages of their own, read from memory: asked for early,
    // their reads overlap this copy.
    if (k + kAhead < count) {
      const std::uint8_t* ahead = base + ((entries[k + kAhead] >> slotBits) - 1) * length;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + length - 1);
      std::uint8_t* into = out + (entries[k + kAhead] & slotMask) * length;
      __builtin_prefetch(into, 1);
      __builtin_prefetch(into + length - 1, 1);
    }
    std::memcpy(out + (entries[k] & slotMask) * length, base + at, length);
  }
  if (count > 0) {
    const std::size_t end = (entries[count - 1] >> slotBits) * length;
    const std::size_t upTo = (end + page - 1) / page * page;
    madvise(const_cast<std::uint8_t*>(base) + kept, upTo - kept, MADV_DONTNEED);
  }
  tGuard = nullptr;
  return true;
}

}  // namespace

RecordMap::RecordMap(const RecordFile& file) : length_(file.recordLength()) {
  descriptor_ = file.Open().KernelDescriptor();
  if (descriptor_ < 0 || length_ == 0) return;
  count_ = file.RecordCount();
  mappedBytes_ = static_cast<std::size_t>(count_) * length_;
  if (mappedBytes_ == 0) return;
  void* base = mmap(nullptr, mappedBytes_, PROT_READ, MAP_SHARED, descriptor_, 0);
  if (base == MAP_FAILED) return;
  InstallBusGuard();
  base_ = static_cast<std::uint8_t*>(base);
}

RecordMap::~RecordMap() {
  if (base_ != nullptr) munmap(base_, mappedBytes_);
}

bool RecordMap::Copy(std::span<const std::uint64_t> entries, int slotBits,
                     std::span<std::uint8_t> out) const {
  if (base_ == nullptr || slotBits <= 0 || slotBits >= 64) return false;
  if (entries.empty()) return true;
  const std::uint64_t slotMask = (std::uint64_t{1} << slotBits) - 1;
  const std::uint64_t slots = out.size() / length_;
  for (const std::uint64_t entry : {entries.front(), entries.back()}) {
    const auto n = static_cast<std::int64_t>(entry >> slotBits);
    if (n < 1 || n > count_) return false;
  }
  for (const std::uint64_t entry : entries) {
    if ((entry & slotMask) >= slots) return false;
  }
  // A page past the end of a file that was cut faults (the guard catches it), the page the
  // cut goes through reads as zeros past it: the length after the copy tells the second.
  if (!GuardedCopy(base_, length_, entries.data(), entries.size(), slotBits, out.data(),
                   PageSize())) {
    return false;
  }
  struct stat status {};
  return fstat(descriptor_, &status) == 0 &&
         static_cast<std::size_t>(status.st_size) >= mappedBytes_;
}

}  // namespace brightpost
