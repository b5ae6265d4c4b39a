#include "common/parallel/chunk_pipeline.h"

#include <system_error>
#include <utility>

#include "common/parallel/start_thread.h"

namespace brightpost::parallel {

PipelineCore::PipelineCore(std::int64_t chunks, int workers, std::size_t slots, SlotFill fill,
                           SlotCommit commit)
    : chunks_(std::max<std::int64_t>(chunks, 0)),
      fill_(std::move(fill)),
      commit_(std::move(commit)),
      failures_(std::max<std::size_t>(slots, 1)),
      done_(failures_.size(), 0),
      turns_(failures_.size()) {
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
    abandoned_ = true;
  }
  NotifyEveryTurn();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void PipelineCore::Finish() {
  std::unique_lock lock(mutex_);
  if (commit_ && !abandoned_) {
    released_ = next_;  // the chunk taken last is given back too
    stopping_ = true;   // and no other is begun
    if (workers_.empty()) {
      if (!commitFailed_ && committed_ < released_) {
        CommitNow(lock, static_cast<std::size_t>(committed_) % failures_.size(), committed_);
      }
    } else {
      finishing_ = true;
      NotifyEveryTurn();
      chunkDone_.wait(lock, [&] { return commitFailed_ || committed_ >= released_; });
    }
  }
  lock.unlock();
  Stop();
  if (commitFailure_) std::rethrow_exception(commitFailure_);
}

void PipelineCore::NotifyEveryTurn() {
  workToDo_.notify_all();
  for (std::condition_variable& turn : turns_) turn.notify_all();
}

bool PipelineCore::CommitNow(std::unique_lock<std::mutex>& lock, std::size_t slot,
                             std::int64_t index) {
  std::exception_ptr failure;
  lock.unlock();
  try {
    commit_(slot, index);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  if (failure) {
    commitFailed_ = true;
    commitFailure_ = std::move(failure);
    failedSlot_ = static_cast<std::ptrdiff_t>(slot);
    return false;
  }
  committed_ = index + 1;
  return true;
}

bool PipelineCore::CommitInTurn(std::size_t slot, std::int64_t index) {
  std::unique_lock lock(mutex_);
  turns_[slot].wait(lock, [&] {
    return abandoned_ || commitFailed_ || (released_ > index && committed_ == index) ||
           (stopping_ && released_ <= index);
  });
  if (abandoned_ || commitFailed_ || released_ <= index) return false;
  const bool committed = CommitNow(lock, slot, index);
  // The caller waits for this commit only in Finish, and after a failure for nothing.
  const bool callerWaits = !committed || (finishing_ && committed_ >= released_);
  lock.unlock();
  if (committed) {
    // The next chunk's worker, and a worker waiting for the slot, may go on.
    turns_[static_cast<std::size_t>(index + 1) % turns_.size()].notify_one();
    workToDo_.notify_one();
  } else {
    NotifyEveryTurn();
  }
  if (callerWaits) chunkDone_.notify_one();
  return committed;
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
    if (commit_ && !stopping_ && !commitFailed_ && committed_ < next_) {
      // The chunk given back is committed before the next is filled.
      std::unique_lock lock(mutex_);
      released_ = next_;
      if (!CommitNow(lock, static_cast<std::size_t>(committed_) % ring, committed_)) return -1;
    }
    if (stopping_ || commitFailed_ || next_ >= chunks_) return -1;
    const std::int64_t index = next_++;
    const auto slot = static_cast<std::size_t>(index) % ring;
    FillSafely(0, slot, index);
    return static_cast<std::ptrdiff_t>(slot);
  }
  std::unique_lock lock(mutex_);
  if (next_ > 0 && released_ < next_) {
    done_[static_cast<std::size_t>(next_ - 1) % ring] = 0;
    released_ = next_;
    if (commit_) {
      turns_[static_cast<std::size_t>(next_ - 1) % ring].notify_one();  // its worker may commit it
    } else {
      workToDo_.notify_one();  // one slot more: one worker may begin a chunk
    }
  }
  if (stopping_ || commitFailed_ || next_ >= chunks_) return -1;
  const std::int64_t index = next_++;
  const auto slot = static_cast<std::size_t>(index) % ring;
  chunkDone_.wait(lock, [&] { return done_[slot] != 0 || commitFailed_; });
  if (commitFailed_) {
    next_ = index;  // not taken: a commit failed, and nothing after it counts
    return -1;
  }
  return static_cast<std::ptrdiff_t>(slot);
}

void PipelineCore::Work(std::size_t worker) {
  const auto ring = static_cast<std::int64_t>(failures_.size());
  for (;;) {
    std::int64_t index = 0;
    {
      std::unique_lock lock(mutex_);
      // With a commit a slot is free once its chunk is committed, not when given back.
      workToDo_.wait(lock, [&] {
        return stopping_ || commitFailed_ || taken_ >= chunks_ ||
               taken_ < (commit_ ? committed_ : released_) + ring;
      });
      if (stopping_ || commitFailed_ || taken_ >= chunks_) return;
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
    if (commit_ && !CommitInTurn(slot, index)) return;
  }
}

}  // namespace brightpost::parallel
