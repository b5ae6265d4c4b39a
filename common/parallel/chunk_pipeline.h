#pragma once
// The ordered chunk pipeline: a job cut into chunks 0, 1, 2, ... that worker threads fill
// ahead of the caller, which takes them back strictly in order. Memory stays bounded
// (a fixed ring of chunks), a failure stays with its chunk and is reported in order, and
// the caller may stop at any chunk: once Stop (or the destructor) returns, no thread of
// the pipeline runs. With no workers (one usable processor, or no thread could start)
// the caller fills each chunk itself when it asks for it, with the same results.
//
// What a fill may touch: only its chunk, the state of its own filler (one per worker)
// and what the job handed every filler to read (const data, files read by the calls
// that may run at once, see common/files/file.h). No Ui, no Session, no opens, no keys.
//
// A pipeline may also commit its chunks (write what they made to a file, say) on its
// workers: each chunk the caller gives back is committed strictly in chunk order, each
// commit once the one before has returned, by the worker that filled it and before that
// worker begins another chunk, so that the bytes a fill made are written from the cache of
// the processor that made them. A commit that fails ends the pipeline: no later chunk is
// committed, and the caller meets the failure in Finish, after the failures of the chunks
// before it.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brightpost::parallel {

// The thread work of a pipeline, independent of its chunk type.
class PipelineCore {
 public:
  // Fills chunk `index` into ring slot `slot` with the filler of `worker`; may throw.
  using SlotFill = std::function<void(std::size_t worker, std::size_t slot, std::int64_t index)>;
  // Commits chunk `index`, in ring slot `slot`; may throw.
  using SlotCommit = std::function<void(std::size_t slot, std::int64_t index)>;

  // Chunks 0 .. chunks-1 over `slots` ring slots (at least 1), with up to `workers`
  // threads (fewer when threads cannot start, none for 0); with a commit, each chunk given
  // back is committed in order (see the top of this file).
  PipelineCore(std::int64_t chunks, int workers, std::size_t slots, SlotFill fill,
               SlotCommit commit = {});
  PipelineCore(const PipelineCore&) = delete;
  PipelineCore& operator=(const PipelineCore&) = delete;
  ~PipelineCore();  // Stop()

  // Gives back the slot of the chunk taken before and returns the slot of the next chunk
  // once it is filled, or -1 after the last (or after Stop, or once a commit failed).
  // Waits for a worker; without workers it commits the chunk given back and fills the next.
  std::ptrdiff_t Next();
  // With a commit: gives back the chunk taken last, begins no other, and returns once
  // every chunk given back is committed and no worker runs. Throws what the first commit
  // that failed threw (the chunks after it are not committed).
  void Finish();
  // The slot of the chunk whose commit failed, or -1.
  std::ptrdiff_t failedCommit() const { return failedSlot_; }
  // What the fill of the chunk in `slot` threw, or nullptr.
  std::exception_ptr failure(std::size_t slot) const { return failures_[slot]; }
  // No chunk is begun (nor committed) after this; returns once every worker has ended (a
  // worker finishes the chunk it is filling, or committing, first).
  void Stop();
  // The worker threads running (0: the caller fills the chunks in Next).
  int threads() const { return static_cast<int>(workers_.size()); }
  std::size_t slots() const { return failures_.size(); }

 private:
  void Work(std::size_t worker);
  void FillSafely(std::size_t worker, std::size_t slot, std::int64_t index);
  // Commits chunk `index` of `slot` once the caller has given it back and the chunk
  // before it is committed; false when it is not to be committed (Stop, a failed commit,
  // or a Finish before it was given back) or its commit failed.
  bool CommitInTurn(std::size_t slot, std::int64_t index);
  // Commits chunk `index`, keeping what the commit throws; false when it throws. Called
  // with `lock` held, which is released while the commit runs.
  bool CommitNow(std::unique_lock<std::mutex>& lock, std::size_t slot, std::int64_t index);
  // Wakes every worker (Stop, Finish, a failed commit).
  void NotifyEveryTurn();

  std::int64_t chunks_;
  SlotFill fill_;
  SlotCommit commit_;
  std::vector<std::exception_ptr> failures_;  // per slot, written by its filler
  std::vector<std::uint8_t> done_;            // per slot: filled (guarded by mutex_)
  std::mutex mutex_;
  std::condition_variable workToDo_;   // workers wait for a free slot on it
  std::condition_variable chunkDone_;  // the caller waits for its next chunk (or, in Finish,
                                       // for the last commit) on it
  // Per slot: the worker of its chunk waits for the chunk's turn to be committed on it
  // (woken alone, not with every other worker waiting: a wake-up costs tens of us here).
  std::vector<std::condition_variable> turns_;
  bool finishing_ = false;            // Finish waits for the last commit (guarded)
  bool stopping_ = false;             // guarded
  std::int64_t taken_ = 0;            // chunks a worker has begun (guarded)
  std::int64_t released_ = 0;         // chunks the caller is done with (guarded)
  std::int64_t next_ = 0;             // the chunk Next gives next (written by the caller, under
                                      // the lock while workers run)
  std::int64_t committed_ = 0;        // chunks committed (guarded)
  bool abandoned_ = false;            // Stop: nothing more is committed (guarded)
  bool commitFailed_ = false;         // guarded
  std::exception_ptr commitFailure_;  // guarded
  std::ptrdiff_t failedSlot_ = -1;    // guarded; read by the caller after Finish
  std::vector<std::thread> workers_;
};

// Chunks of type Chunk (default-constructible; a slot's chunk is handed to the next fill
// of that slot as the previous one left it, so a fill clears what it reuses).
template <typename Chunk>
class ChunkPipeline {
 public:
  // Fills `chunk` as chunk number `index`; what it throws is that chunk's failure.
  using Fill = std::function<void(Chunk& chunk, std::int64_t index)>;
  // Makes the filler of one worker (or of the caller, without workers). Called on the
  // caller's thread, before the pipeline starts; what it throws leaves the constructor.
  using MakeFill = std::function<Fill()>;
  // Commits chunk number `index` once the caller has given it back (see the top of this
  // file); what it throws ends the pipeline and leaves Finish. Commits run one at a time,
  // each after the one before has returned, so what they share (a buffered output file
  // that belongs to one thread at a time) is handed from one to the next.
  using Commit = std::function<void(Chunk& chunk, std::int64_t index)>;

  // Chunks 0 .. chunks-1, filled by up to `workers` threads (WorkersFor gives the
  // count); `aheadPerWorker` chunks per worker may be filled before the caller takes them.
  ChunkPipeline(std::int64_t chunks, int workers, const MakeFill& make, int aheadPerWorker = 2,
                Commit commit = {})
      : fills_(MakeFills(chunks, workers, make)),
        ring_(workers > 0 ? static_cast<std::size_t>(workers) *
                                    static_cast<std::size_t>(std::max(aheadPerWorker, 1)) +
                                1
                          : 1),
        make_(make),
        core_(
            chunks, static_cast<int>(fills_.size()), ring_.size(),
            [this](std::size_t worker, std::size_t slot, std::int64_t index) {
              // Without workers the caller fills with a filler of its own, made when the
              // first chunk is asked for.
              if (worker >= fills_.size()) fills_.push_back(make_());
              fills_[worker](ring_[slot], index);
            },
            commit ? PipelineCore::SlotCommit(
                         [this, commit = std::move(commit)](std::size_t slot, std::int64_t index) {
                           commit(ring_[slot], index);
                         })
                   : PipelineCore::SlotCommit()) {}

  // The next chunk in order once it is filled (the one returned before is given back to
  // the ring and must no longer be used), or nullptr after the last or after Stop.
  Chunk* Next() {
    const std::ptrdiff_t slot = core_.Next();
    if (slot < 0) return nullptr;
    last_ = static_cast<std::size_t>(slot);
    return &ring_[last_];
  }
  // What the fill of the chunk Next returned last threw, or nullptr: the chunk holds what
  // the fill made before it failed.
  std::exception_ptr failure() const { return core_.failure(last_); }
  // Ends the pipeline early: returns once no worker runs. Next then returns nullptr; with a
  // commit, the chunks given back and not yet committed are not.
  void Stop() { core_.Stop(); }
  // With a commit: the chunk Next returned last is given back too; returns once every chunk
  // given back is committed. Throws the failure of the first commit that failed.
  void Finish() { core_.Finish(); }
  // The chunk whose commit failed (as the caller left it), or nullptr.
  const Chunk* failedCommit() const {
    const std::ptrdiff_t slot = core_.failedCommit();
    return slot < 0 ? nullptr : &ring_[static_cast<std::size_t>(slot)];
  }
  int threads() const { return core_.threads(); }

 private:
  static std::vector<Fill> MakeFills(std::int64_t chunks, int workers, const MakeFill& make) {
    std::vector<Fill> fills;
    const std::int64_t wanted = std::min<std::int64_t>(std::max(workers, 0), chunks);
    for (std::int64_t w = 0; w < wanted; ++w) fills.push_back(make());
    return fills;
  }

  std::vector<Fill> fills_;  // one per worker; the caller's own is made when needed
  std::vector<Chunk> ring_;
  MakeFill make_;
  PipelineCore core_;  // after what its workers use: they end before it goes
  std::size_t last_ = 0;
};

}  // namespace brightpost::parallel
