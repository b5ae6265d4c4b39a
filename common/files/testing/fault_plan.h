#pragma once
// Test support: a plan of deliberate failures for a FaultInjectingFileSystem. It shows
// a full disk, an I/O error, a refused open or a file held by another program without
// touching the real disk.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace brightpost {

// A count that the files of a plan change from several threads at once (a rewriter's
// writer thread and the caller, say) and a test reads and sets as a plain number.
template <typename T>
class SharedCount {
 public:
  SharedCount(T value = 0) : value_(value) {}  // NOLINT(google-explicit-constructor)
  SharedCount(const SharedCount& other) : value_(other.value_.load()) {}
  SharedCount& operator=(const SharedCount& other) {
    value_ = other.value_.load();
    return *this;
  }
  SharedCount& operator=(T value) {
    value_ = value;
    return *this;
  }
  operator T() const { return value_.load(); }  // NOLINT(google-explicit-constructor)
  std::atomic<T>& atomic() const { return value_; }

 private:
  mutable std::atomic<T> value_;
};

struct FaultPlan {
  // Only files whose resolved path contains this text are affected; empty = every file.
  std::string pathContains;

  // Writes succeed for this many bytes in total, then fail with writeError (the write
  // that crosses the limit is cut short, as on a disk that fills up). < 0: no limit.
  std::int64_t writeLimit = -1;
  int writeError = ENOSPC;
  // The write that crosses writeLimit writes its bytes up to the limit and then the
  // process is killed (SIGKILL), as a kill inside a large write leaves a file.
  bool killAtWriteLimit = false;

  // Reads succeed for this many bytes in total, then fail with readError. < 0: no limit.
  std::int64_t readLimit = -1;
  int readError = EIO;

  // Every open fails with this error (0: opens are not affected).
  int openError = 0;

  // The next this many lock attempts are refused as if another program held the file.
  SharedCount<int> refuseLocks = 0;

  // Counters kept by the file operations (from any thread: the files keep to the calls
  // that may run at once of common/files/file.h).
  SharedCount<std::int64_t> bytesWritten = 0;
  SharedCount<std::int64_t> bytesRead = 0;

  bool Applies(const std::string& path) const {
    return pathContains.empty() || path.find(pathContains) != std::string::npos;
  }
};

}  // namespace brightpost
