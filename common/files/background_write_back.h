#pragma once
// Sets the disk writing what the program has written to its files, from a thread of its
// own: the disk writes while the program goes on (an export's next diskette, a merge's
// next block), and neither the program nor a later flush of the disk waits for the
// writing to start. A hint only: nothing is reported, and files still queued when the
// object goes are left to the system.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace brightpost {

class BackgroundWriteBack {
 public:
  BackgroundWriteBack() = default;
  BackgroundWriteBack(const BackgroundWriteBack&) = delete;
  BackgroundWriteBack& operator=(const BackgroundWriteBack&) = delete;
  ~BackgroundWriteBack();  // waits for the file being started, drops the rest

  // What was written to the file at `path` is to be written to the disk (all of it: the
  // file's pages written since). The thread is started with the first file.
  void Queue(std::string path);

 private:
  void Run(const std::stop_token& stop);
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::string> queue_;
  std::jthread thread_;
};

}  // namespace brightpost
