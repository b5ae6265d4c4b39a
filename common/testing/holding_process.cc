/*
 * Forks a child that runs the body and keeps two processes in step through two pipes. The child
 * writes a byte when it holds and then blocks until Release writes one back; the constructor
 * returns only after the first byte.
 */
#include "common/testing/holding_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace brightpost::test_support {

HoldingProcess::HoldingProcess(const Body& body) {
  int ready[2], release[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    throw std::runtime_error("pipe failed");
  }
  child_ = fork();
  if (child_ == 0) {
    close(ready[0]);
    // Without this the child would keep its own write end open, and its read would never see the
    // end of the pipe if the parent died.
    close(release[1]);
    int status = 0;
    try {
      status = body([&] {
        char byte = 'r';
        return write(ready[1], &byte, 1) == 1 && read(release[0], &byte, 1) == 1;
      });
    } catch (...) {
      status = 7;
    }
    // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
    // parent.
    _exit(status);
  }
  // Once the parent's copy is closed, a child that ends without holding makes the read below
  // return 0 instead of blocking.
  close(ready[1]);
  close(release[0]);
  ready_ = ready[0];
  release_ = release[1];
  if (child_ < 0) throw std::runtime_error("fork failed");
  char byte = 0;
  if (read(ready_, &byte, 1) != 1) throw std::runtime_error("the second process did not hold");
}

int HoldingProcess::Release() {
  if (child_ <= 0) return status_;
  if (release_ >= 0) {
    [[maybe_unused]] const auto written = write(release_, "x", 1);
    close(release_);
    release_ = -1;
  }
  int status = -1;
  waitpid(child_, &status, 0);
  // Marks the child as reaped, so a later call, such as the destructor's, returns the saved
  // status.
  child_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

HoldingProcess::~HoldingProcess() {
  Release();
  if (ready_ >= 0) close(ready_);
  if (release_ >= 0) close(release_);
}

}  // namespace brightpost::test_support
