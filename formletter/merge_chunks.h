#pragma once
// The walk's positions a chunk at a time: worker threads read, select and format the
// records of whole chunks, and the walk's thread takes the chunks back in order and goes
// through their positions one by one (Esc, the restart line, the record limit) before it
// writes what they made. What reaches the file, and when, is decided on the walk's thread
// as if each position were done there and then.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brightpost::formletter {

// What became of one position of the walk.
enum class PositionOutcome : std::uint8_t {
  kWritten,  // its record is selected and formatted
  kPassed,   // no record, or one the walk leaves out; the walk goes on
  kStop,     // the walk ends here after showing the position (bulk order's first deleted)
  kFailed,   // reading or formatting failed here: the chunk's error; nothing follows it
};

struct WalkChunk {
  struct Position {
    std::int64_t position = 0;
    PositionOutcome outcome = PositionOutcome::kPassed;
  };

  void Clear();
  // The formatted record of a position ends the bytes made so far.
  void AddWritten(std::int64_t position);
  void Add(std::int64_t position, PositionOutcome outcome) {
    positions.push_back(Position{position, outcome});
  }
  void AddFailure(std::int64_t position, std::exception_ptr failure);

  std::vector<Position> positions;
  std::string out;                // the records of the written positions, in order
  std::vector<std::size_t> ends;  // where each of them ends in `out`
  std::exception_ptr error;       // of the failed position
};

// Fills chunks on worker threads (each with a filler of its own) into a bounded ring and
// hands them to the walk's thread in order. With no threads the walk's thread fills each
// chunk itself when it asks for it.
class ChunkPipeline {
 public:
  // Fills chunk `index` (its positions, the records it writes); may throw.
  using Filler = std::function<void(WalkChunk& chunk, std::int64_t index)>;
  // Makes the filler of one thread (called on that thread).
  using MakeFiller = std::function<Filler()>;

  // Chunks 0 .. chunks-1; `threads` workers (0: none), `slots` chunks in hand at most.
  ChunkPipeline(std::int64_t chunks, std::size_t threads, std::size_t slots, MakeFiller make);
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;
  ~ChunkPipeline();  // stops and joins the workers

  // The next chunk in order once it is filled (the one before it is given back), or
  // nullptr after the last.
  WalkChunk* Next();

  // How many worker threads a walk uses on this machine: one per core this process may run
  // on (the walk's own thread mostly waits for them), at least two, at most `most`.
  static std::size_t ThreadsForThisMachine(std::size_t most);

 private:
  WalkChunk& SlotOf(std::int64_t index) {
    return ring_[static_cast<std::size_t>(index) % ring_.size()];
  }
  static void FillSafely(const Filler& fill, WalkChunk& chunk, std::int64_t index);
  void Work();

  std::int64_t chunks_;
  MakeFiller make_;
  Filler inline_;  // the walk thread's own, without workers
  std::vector<WalkChunk> ring_;
  std::vector<std::uint8_t> done_;  // per slot, guarded by mutex_
  std::mutex mutex_;
  std::condition_variable workToDo_;   // the workers wait for a free slot on it
  std::condition_variable chunkDone_;  // the walk's thread waits for its next chunk on it
  bool stopping_ = false;
  std::int64_t taken_ = 0;     // chunks a worker has started on (guarded)
  std::int64_t released_ = 0;  // chunks the walk is done with (guarded)
  std::int64_t next_ = 0;      // the chunk Next gives next (the walk's thread only)
  std::vector<std::thread> workers_;
};

}  // namespace brightpost::formletter
