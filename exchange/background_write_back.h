#pragma once
// Sets the disk writing files the program has finished with, from a thread of its own:
// the disk writes one file while the program makes the next, and neither the program nor
// a later flush of the disk waits for the writing to start. A hint only: nothing is
// reported, and files still queued when the object goes are left to the system.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace brightpost::exchange {

class BackgroundWriteBack {
 public:
  BackgroundWriteBack() = default;
  BackgroundWriteBack(const BackgroundWriteBack&) = delete;
  BackgroundWriteBack& operator=(const BackgroundWriteBack&) = delete;
  ~BackgroundWriteBack();  // waits for the file being started, drops the rest

  // The file at `path`, closed and complete, is to be written to the disk. The thread is
  // started with the first file.
  void Queue(std::string path);

 private:
  void Run(const std::stop_token& stop);
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::string> queue_;
  std::jthread thread_;
};

}  // namespace brightpost::exchange
