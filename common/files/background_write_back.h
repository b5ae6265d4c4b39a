#pragma once
// Setting the disk writing what a program has written, without waiting: the disk writes
// while the program goes on, and a later flush of the file (or of the disk) finds little
// left to do. The one way the suite does it: StartWriteBack on the program's own thread
// (a text file every kWriteBackBytes and an export's diskette as it is closed, a
// rewrite's batch), or BackgroundWriteBack from a thread of its own where even starting
// the writing would hold the program up (a merge's next block). A hint only: nothing is
// reported.

#include <cstdint>
#include <string>

#include "common/parallel/helper_thread.h"

namespace brightpost {

// How much more a program writes to a file before it sets the disk writing it.
inline constexpr std::int64_t kWriteBackBytes = std::int64_t{16} << 20;

// Starts writing `length` bytes of the open file `fd` from `from` (length 0: to its end)
// to the disk, without waiting; errors are left for a later flush to report. A negative
// `fd` (a file without a descriptor of its own) has nothing to start.
void StartWriteBack(int fd, std::int64_t from = 0, std::int64_t length = 0);

// The writing started from a long-lived helper thread (common/parallel; on one usable
// processor, on the caller's thread as it is asked). Files still queued when the object
// goes are left to the system.
class BackgroundWriteBack {
 public:
  BackgroundWriteBack() = default;
  BackgroundWriteBack(const BackgroundWriteBack&) = delete;
  BackgroundWriteBack& operator=(const BackgroundWriteBack&) = delete;
  ~BackgroundWriteBack();  // waits for the file being started, drops the rest

  // What was written to the file at `path` is to be written to the disk (all of it: the
  // file's pages written since).
  void Queue(std::string path);
  // The file at `path` is of no more use in the system's cache (a list being replaced):
  // its clean pages are dropped, so that closing its last descriptor later is quick;
  // `length` bytes from `from` only, when given (length 0: to its end).
  void QueueDrop(std::string path, std::int64_t from = 0, std::int64_t length = 0);

 private:
  parallel::HelperThread thread_;
};

}  // namespace brightpost
