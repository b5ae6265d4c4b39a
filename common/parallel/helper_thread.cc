#include "common/parallel/helper_thread.h"

#include <system_error>

#include "common/parallel/processors.h"
#include "common/parallel/start_thread.h"

namespace brightpost::parallel {

HelperThread::HelperThread() : HelperThread(UsableProcessors() > 1) {}

HelperThread::HelperThread(bool threaded) : threaded_(threaded) {}

HelperThread::~HelperThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool HelperThread::Queue(std::function<void()> job) {
  if (!threaded_) return false;
  {
    const std::lock_guard lock(mutex_);
    if (failed_) return false;
    if (!thread_.joinable()) {
      try {
        thread_ = StartThread([this] { Loop(); });
      } catch (const std::system_error&) {
        failed_ = true;  // from now on the caller runs every job, so the order stays
        return false;
      }
    }
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void HelperThread::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, with every job done
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    job();  // a packaged task: what the job throws goes to its future
    job = nullptr;
    lock.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

void HelperThread::DropPending() {
  std::deque<std::function<void()>> dropped;
  std::unique_lock lock(mutex_);
  dropped.swap(jobs_);
  idle_.wait(lock, [&] { return !busy_; });
  lock.unlock();
  // `dropped` goes here, outside the lock: its tasks' futures learn of the broken promise.
}

bool HelperThread::running() const {
  const std::lock_guard lock(mutex_);
  return thread_.joinable() && !failed_;
}

}  // namespace brightpost::parallel
