#include "common/files/background_write_back.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace brightpost {

void StartWriteBack(int fd, std::int64_t from, std::int64_t length) {
  if (fd >= 0) ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
}

BackgroundWriteBack::~BackgroundWriteBack() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void BackgroundWriteBack::Queue(std::string path) {
  {
    const std::lock_guard lock(mutex_);
    if (!queue_.empty() && queue_.back() == path) return;  // asked already, not yet started
    queue_.push_back(std::move(path));
  }
  if (!thread_.joinable()) {
    thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
  } else {
    wake_.notify_one();
  }
}

void BackgroundWriteBack::Run(const std::stop_token& stop) {
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      path = std::move(queue_.front());
      queue_.pop_front();
    }
    // An open of its own, read only and without a lock: the program's opens and locks of
    // the file are not touched (its locks belong to its own opens).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    StartWriteBack(fd);
    ::close(fd);
  }
}

}  // namespace brightpost
