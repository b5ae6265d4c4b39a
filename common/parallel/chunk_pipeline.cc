#include "common/parallel/chunk_pipeline.h"

#include <system_error>
#include <utility>

#include "common/parallel/start_thread.h"

namespace brightpost::parallel {

PipelineCore::PipelineCore(std::int64_t chunks, int workers, std::size_t slots, SlotFill fill)
    : chunks_(std::max<std::int64_t>(chunks, 0)),
      fill_(std::move(fill)),
      failures_(std::max<std::size_t>(slots, 1)),
      done_(failures_.size(), 0) {
  const std::int64_t wanted = std::min<std::int64_t>(std::max(workers, 0), chunks_);
  for (std::int64_t w = 0; w < wanted; ++w) {
    try {
      workers_.push_back(StartThread([this, w] { Work(static_cast<std::size_t>(w)); }));
    } catch (const std::system_error&) {
      break;  // the threads that started do the work; with none, the caller does
    }
  }
}

PipelineCore::~PipelineCore() { Stop(); }

void PipelineCore::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workToDo_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void PipelineCore::FillSafely(std::size_t worker, std::size_t slot, std::int64_t index) {
  failures_[slot] = nullptr;
  try {
    fill_(worker, slot, index);
  } catch (...) {
    failures_[slot] = std::current_exception();
  }
}

std::ptrdiff_t PipelineCore::Next() {
  const std::size_t ring = failures_.size();
  if (workers_.empty()) {
    if (stopping_ || next_ >= chunks_) return -1;
    const std::int64_t index = next_++;
    const auto slot = static_cast<std::size_t>(index) % ring;
    FillSafely(0, slot, index);
    return static_cast<std::ptrdiff_t>(slot);
  }
  std::unique_lock lock(mutex_);
  if (next_ > 0 && released_ < next_) {
    done_[static_cast<std::size_t>(next_ - 1) % ring] = 0;
    released_ = next_;
    workToDo_.notify_one();  // one slot more: one worker may begin a chunk
  }
  if (stopping_ || next_ >= chunks_) return -1;
  const std::int64_t index = next_++;
  const auto slot = static_cast<std::size_t>(index) % ring;
  chunkDone_.wait(lock, [&] { return done_[slot] != 0; });
  return static_cast<std::ptrdiff_t>(slot);
}

void PipelineCore::Work(std::size_t worker) {
  const auto ring = static_cast<std::int64_t>(failures_.size());
  for (;;) {
    std::int64_t index = 0;
    {
      std::unique_lock lock(mutex_);
      workToDo_.wait(lock,
                     [&] { return stopping_ || taken_ >= chunks_ || taken_ < released_ + ring; });
      if (stopping_ || taken_ >= chunks_) return;
      index = taken_++;
    }
    const auto slot = static_cast<std::size_t>(index % ring);
    FillSafely(worker, slot, index);
    bool wanted = false;
    {
      const std::lock_guard lock(mutex_);
      done_[slot] = 1;
      wanted = index == next_ - 1;  // the caller waits for this very chunk
    }
    if (wanted) chunkDone_.notify_one();
  }
}

}  // namespace brightpost::parallel
