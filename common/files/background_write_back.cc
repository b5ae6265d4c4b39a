#include "common/files/background_write_back.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace brightpost {

void StartWriteBack(int fd, std::int64_t from, std::int64_t length) {
  if (fd >= 0) ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
}

BackgroundWriteBack::~BackgroundWriteBack() { thread_.DropPending(); }

void BackgroundWriteBack::Queue(std::string path) {
  // The future is not kept: nothing is reported.
  thread_.Run([path = std::move(path)] {
    // An open of its own, read only and without a lock: the program's opens and locks of
    // the file are not touched (its locks belong to its own opens).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    StartWriteBack(fd);
    ::close(fd);
  });
}

void BackgroundWriteBack::QueueDrop(std::string path, std::int64_t from, std::int64_t length) {
  thread_.Run([path = std::move(path), from, length] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // as Queue's
    if (fd < 0) return;
    ::posix_fadvise(fd, from, length, POSIX_FADV_DONTNEED);
    ::close(fd);
  });
}

}  // namespace brightpost
