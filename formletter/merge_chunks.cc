/*
 * Workers claim chunk indexes in order under mutex_, fill the ring slot at index modulo ring size
 * outside the lock, then flag it in done_. Next waits for the flag of its own index and hands out
 * that slot. The following call clears the flag and raises released_, which lets a worker refill
 * the slot, so a returned chunk may be used only until Next is called again.
 */
#include "formletter/merge_chunks.h"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace brightpost::formletter {
void WalkChunk::Clear() {
  positions.clear();
  out.clear();
  ends.clear();
  error = nullptr;
}

void WalkChunk::AddWritten(std::int64_t position) {
  // The record's bytes must already be in out: records of 10 and 15 bytes leave ends at 10 and 25.
  ends.push_back(out.size());
  Add(position, PositionOutcome::kWritten);
}

void WalkChunk::AddFailure(std::int64_t position, std::exception_ptr failure) {
  Add(position, PositionOutcome::kFailed);
  error = std::move(failure);
}

std::size_t ChunkPipeline::ThreadsForThisMachine(std::size_t most) {
  std::size_t cores = std::max(std::thread::hardware_concurrency(), 1u);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    cores = static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  }
  // The cap is applied last, so most wins over the minimum of two.
  return std::min(most, std::max<std::size_t>(cores, 2));
}

ChunkPipeline::ChunkPipeline(std::int64_t chunks, std::size_t threads, std::size_t slots,
                             MakeFiller make)
    : chunks_(std::max<std::int64_t>(chunks, 0)),
      make_(std::move(make)),
      ring_(std::max<std::size_t>(slots, 1)),
      done_(ring_.size(), 0) {
  threads = std::min<std::size_t>(threads, static_cast<std::size_t>(chunks_));
  if (threads == 0) {
    inline_ = make_();
    return;
  }
  for (std::size_t w = 0; w < threads; ++w) workers_.emplace_back([this] { Work(); });
}

ChunkPipeline::~ChunkPipeline() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, so a worker between testing its condition and going to sleep cannot miss
    // the notification and hang the join.
    stopping_ = true;
  }
  workToDo_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ChunkPipeline::FillSafely(const Filler& fill, WalkChunk& chunk, std::int64_t index) {
  chunk.Clear();
  try {
    fill(chunk, index);
  } catch (...) {
    // Whatever the filler did not catch ends the chunk where it got to.
    chunk.AddFailure(chunk.positions.empty() ? 0 : chunk.positions.back().position,
                     std::current_exception());
  }
}

WalkChunk* ChunkPipeline::Next() {
  if (next_ > 0 && !workers_.empty()) {
    {
      const std::lock_guard lock(mutex_);
      // The flag is cleared in the same locked step that frees the slot. With 4 slots, releasing
      // chunk 0 admits chunk 4 to slot 0, and a stale flag would pass it off as filled.
      done_[static_cast<std::size_t>(next_ - 1) % ring_.size()] = 0;
      released_ = next_;
    }
    workToDo_.notify_one();  // one slot more: one worker may take a chunk
  }
  if (next_ >= chunks_) return nullptr;
  const std::int64_t index = next_++;
  WalkChunk& chunk = SlotOf(index);
  if (workers_.empty()) {
    FillSafely(inline_, chunk, index);
    return &chunk;
  }
  const std::size_t slot = static_cast<std::size_t>(index) % ring_.size();
  std::unique_lock lock(mutex_);
  chunkDone_.wait(lock, [&] { return done_[slot] != 0; });
  return &chunk;
}

void ChunkPipeline::Work() {
  Filler fill;
  try {
    fill = make_();
  } catch (...) {
    // An exception leaving a thread ends the process, so a failed make_ becomes a filler that
    // rethrows, and FillSafely records the error in each chunk this worker takes.
    fill = [error = std::current_exception()](WalkChunk&, std::int64_t) {
      std::rethrow_exception(error);
    };
  }
  for (;;) {
    std::int64_t index;
    {
      std::unique_lock lock(mutex_);
      workToDo_.wait(lock, [&] {
        return stopping_ || taken_ >= chunks_ ||
               taken_ < released_ + static_cast<std::int64_t>(ring_.size());
      });
      if (stopping_ || taken_ >= chunks_) return;
      index = taken_++;
    }
    WalkChunk& chunk = SlotOf(index);
    FillSafely(fill, chunk, index);
    {
      const std::lock_guard lock(mutex_);
      done_[static_cast<std::size_t>(index) % ring_.size()] = 1;
    }
    chunkDone_.notify_one();
  }
}

}  // namespace brightpost::formletter
